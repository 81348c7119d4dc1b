// A button led by an icon: the icon is decoration (hidden from assistive
// technology), so an icon-only button names itself with `aria-label`.

import type { LucideIcon } from "lucide-react";
import type { ButtonHTMLAttributes, Ref } from "react";

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
    icon: LucideIcon;
    iconSize?: number;
    /** Set on the icon, such as "spin" while a check runs. */
    iconClassName?: string | undefined;
    /** The icon's fill, such as a filled star; the icon set's own otherwise. */
    iconFill?: string;
    ref?: Ref<HTMLButtonElement>;
}

export function IconButton({
    icon: Icon,
    iconSize = 15,
    iconClassName,
    iconFill,
    type = "button",
    children,
    ...button
}: IconButtonProps) {
    return (
        <button type={type} {...button}>
            <Icon
                aria-hidden="true"
                size={iconSize}
                className={iconClassName}
                {...(iconFill !== undefined && { fill: iconFill })}
            />
            {children}
        </button>
    );
}
