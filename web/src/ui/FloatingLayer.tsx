// A floating box placed over the whole page next to its anchor, kept in place
// on resize and scroll, dismissed by a press outside both.

import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { placeFloatingPicker, type FloatingPosition } from "./placement";

export interface FloatingLayerProps {
    anchor: RefObject<HTMLElement | null>;
    className: string;
    onDismiss: () => void;
    children: ReactNode;
}

export function FloatingLayer({ anchor, className, onDismiss, children }: FloatingLayerProps) {
    const box = useRef<HTMLDivElement>(null);
    const [position, setPosition] = useState<FloatingPosition | null>(null);
    const dismiss = useRef(onDismiss);
    dismiss.current = onDismiss;

    useLayoutEffect(() => {
        const place = () => {
            const anchorBox = anchor.current?.getBoundingClientRect();
            if (anchorBox !== undefined) {
                setPosition(placeFloatingPicker(anchorBox, window.innerWidth, window.innerHeight));
            }
        };
        place();
        const onPress = (event: PointerEvent) => {
            const target = event.target instanceof Node ? event.target : null;
            if (target !== null && (anchor.current?.contains(target) || box.current?.contains(target))) {
                return;
            }
            dismiss.current();
        };
        window.addEventListener("resize", place);
        document.addEventListener("scroll", place, true);
        document.addEventListener("pointerdown", onPress, true);
        return () => {
            window.removeEventListener("resize", place);
            document.removeEventListener("scroll", place, true);
            document.removeEventListener("pointerdown", onPress, true);
        };
    }, [anchor]);

    // Placed in a layout effect, so before the first paint. Position values go
    // through the CSS object model, which the page's content-security policy
    // allows (unlike style attributes in markup).
    const style =
        position === null
            ? {}
            : {
                  left: `${position.left}px`,
                  top: `${position.top}px`,
                  width: `${position.width}px`,
                  "--space-picker-max-height": `${position.height}px`,
              };
    return createPortal(
        <div ref={box} className={`floating-layer ${className}`} style={style}>
            {children}
        </div>,
        document.body,
    );
}
