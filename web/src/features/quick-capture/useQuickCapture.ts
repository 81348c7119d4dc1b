// The Quick Capture view's state and steps: loading on focus, preferences,
// Spaces, attachments from screenshots, files, pastes and drops, and saving.

import { useCallback, useEffect, useMemo, useReducer, useRef, type RefObject } from "react";
import { readBlobAsBase64 } from "../../bridge/blobBase64";
import { errorText } from "../../bridge/errorText";
import { filePathsOfData } from "../../bridge/fileList";
import type { PageBridge } from "../../bridge/page";
import type { LogContext } from "../../bridge/rendererLog";
import { failureText } from "../../ui/failureText";
import { useEvent, useMounted } from "../../ui/hooks";
import { fileNameOfPath } from "../../ui/labels";
import { ATTACHMENT_LIMIT_BYTES, ATTACHMENT_LIMIT_MESSAGE, prepareAll } from "../../ui/preparedAttachments";
import { FALLBACK_SPACE_TYPE_ID } from "../../ui/spaceGrouping";
import {
    GENERAL_SPACE_ID,
    normaliseCapturePreferences,
    type NormalisedCapturePreferences,
} from "../../ui/capturePreferences";
import {
    clipboardItemSummary,
    isPastedImageType,
    QUICK_CAPTURE_SOURCE,
    selectedSpaceOf,
    type ClipboardItemSummary,
    type ScreenMode,
} from "./quickCaptureModel";
import {
    INITIAL_QUICK_CAPTURE_STATE,
    quickCaptureReducer,
    type QuickCaptureAction,
    type QuickCaptureState,
} from "./quickCaptureState";

const SURFACE = "quick_capture";
const IMAGE_MEASURE_TIMEOUT_MS = 1000;
export const PASTE_HINT = "Press Ctrl+V / Cmd+V to paste an image";
export const PASTE_IMAGE_FAILED = "Paste image failed";

const UNMEASURED = { width: 1, height: 1 };

/**
 * The natural size of an image blob (1 for a zero side), or 1 by 1 when it
 * cannot be loaded, takes over a second, or object URLs are unavailable: the
 * paste is kept either way, as a big screenshot the web view cannot decode
 * in time still is one.
 */
function measureImage(blob: Blob): Promise<{ width: number; height: number }> {
    return new Promise((resolve) => {
        if (typeof URL.createObjectURL !== "function") {
            resolve(UNMEASURED);
            return;
        }
        const url = URL.createObjectURL(blob);
        const image = new Image();
        const finish = (size: { width: number; height: number }) => {
            window.clearTimeout(timer);
            image.onload = null;
            image.onerror = null;
            URL.revokeObjectURL(url);
            resolve(size);
        };
        const timer = window.setTimeout(() => finish(UNMEASURED), IMAGE_MEASURE_TIMEOUT_MS);
        image.onload = () => finish({ width: image.naturalWidth || 1, height: image.naturalHeight || 1 });
        image.onerror = () => finish(UNMEASURED);
        image.src = url;
    });
}

export interface QuickCaptureElements {
    textBox: RefObject<HTMLTextAreaElement | null>;
    modeButton: RefObject<HTMLButtonElement | null>;
    toolRegion: RefObject<HTMLDivElement | null>;
}

export function useQuickCapture(bridge: PageBridge, { textBox, modeButton, toolRegion }: QuickCaptureElements) {
    const { api, windowApi, log } = bridge;
    const mounted = useMounted();
    const [state, react] = useReducer(quickCaptureReducer, INITIAL_QUICK_CAPTURE_STATE);
    // Steps that start while another runs read the flags at once, not at the
    // next render: the reducer runs here too, on the same actions in the same order.
    const latest = useRef<QuickCaptureState>(INITIAL_QUICK_CAPTURE_STATE);
    const dispatch = useCallback((action: QuickCaptureAction) => {
        latest.current = quickCaptureReducer(latest.current, action);
        react(action);
    }, []);
    const {
        body,
        mode,
        attachments,
        saving,
        capturing,
        spaces,
        selectedSpaceId,
        newSpaceName,
        newSpaceTypeId,
        dockHovered,
        dockFocused,
        modeMenuOpen,
    } = state;
    const pasteEvents = useRef(0);
    const nativeAttempts = useRef(0);
    const busy = {
        get current() {
            return latest.current.saving || latest.current.capturing;
        },
    };
    const setError = (text: string) => dispatch({ type: "setError", error: text });

    const activeSpaces = useMemo(() => spaces.filter((space) => space.status === "active"), [spaces]);
    const selectedSpace = selectedSpaceOf(activeSpaces, selectedSpaceId);
    const canSave = (body.trim() !== "" || attachments.length > 0) && !saving && !capturing;
    const toolsOpen = dockHovered || dockFocused || modeMenuOpen || capturing;

    const focusTextBox = () => textBox.current?.focus();
    const warn = (message: string, context: LogContext) => log.log("warn", message, context);

    const load = useEvent(async () => {
        let answers: [CapturePreferences, Space[], SpaceType[]];
        try {
            answers = await Promise.all([
                api.getCapturePreferences(),
                api.listSpaces(false),
                api.listSpaceTypes(false),
            ]);
        } catch {
            return;
        }
        if (!mounted.current) return;
        const [stored, listedSpaces, listedTypes] = answers;
        dispatch({
            type: "loaded",
            preferences: normaliseCapturePreferences(stored),
            storedMode: stored.defaultMode,
            spaces: listedSpaces,
            spaceTypes: listedTypes,
        });
    });

    const persistPreferences = useEvent(async (patch: Partial<NormalisedCapturePreferences>) => {
        const previous = latest.current.preferences;
        const next = normaliseCapturePreferences({ ...previous, ...patch });
        dispatch({ type: "setPreferences", preferences: next });
        try {
            const stored = await api.setCapturePreferences(next);
            if (mounted.current) dispatch({ type: "setPreferences", preferences: normaliseCapturePreferences(stored) });
        } catch {
            if (mounted.current) dispatch({ type: "setPreferences", preferences: previous });
        }
    });

    const selectSpace = useEvent((spaceId: string) => {
        dispatch({ type: "selectSpace", spaceId });
        void persistPreferences({ lastSpaceId: spaceId });
        focusTextBox();
    });

    const createSpace = useEvent(async () => {
        const name = newSpaceName.trim();
        if (name === "") return;
        setError("");
        try {
            const created = await api.createSpace(name, newSpaceTypeId || FALLBACK_SPACE_TYPE_ID);
            dispatch({ type: "spaceCreated", space: created });
            selectSpace(created.id);
        } catch (failure) {
            setError(failureText(failure, errorText(failure)));
        }
    });

    const addAttachment = (draft: CaptureAssetDraft) =>
        dispatch({ type: "addAttachments", drafts: [draft], now: Date.now() });

    const finishCapture = () => {
        dispatch({ type: "endCapture", leaveDock: true });
        focusTextBox();
    };

    const attachScreenshot = useEvent(async () => {
        if (busy.current) return;
        dispatch({ type: "startCapture", closeModeMenu: true });
        let hidden = false;
        try {
            if (windowApi === null) throw new Error("Quick Capture window is unavailable");
            await windowApi.hideQuickCapture();
            hidden = true;
            addAttachment(await api.prepareCaptureAsset(mode));
        } catch (failure) {
            setError(failureText(failure, errorText(failure)));
        }
        if (hidden && windowApi !== null) {
            try {
                await windowApi.showQuickCapture();
            } catch (failure) {
                warn("Quick Capture restore after screenshot failed", {
                    surface: SURFACE,
                    action: "attach_screenshot",
                    error: errorText(failure),
                });
            }
        }
        finishCapture();
    });

    const attachPaths = useEvent(async (paths: readonly string[]) => {
        if (busy.current || paths.length === 0) return;
        dispatch({ type: "startCapture", closeModeMenu: true });
        const { drafts, failures } = await prepareAll(paths, fileNameOfPath, (path) =>
            api.prepareCaptureAssetFromFile(path),
        );
        dispatch({ type: "addAttachments", drafts, now: Date.now() });
        if (failures.length > 0) setError(failures.join("; "));
        finishCapture();
    });

    const attachFile = useEvent(async () => {
        if (busy.current) return;
        let paths: string[] | null;
        try {
            paths = await api.chooseCaptureFiles();
        } catch (failure) {
            setError(failureText(failure, errorText(failure)));
            return;
        }
        if (paths === null || paths.length === 0) return;
        await attachPaths(paths);
    });

    const attachImageBlob = useEvent(async (blob: Blob) => {
        if (!isPastedImageType(blob.type)) return;
        dispatch({ type: "startCapture", closeModeMenu: false });
        try {
            const [base64, size] = await Promise.all([readBlobAsBase64(blob), measureImage(blob)]);
            addAttachment(await api.prepareCaptureAssetFromPaste(base64, blob.type, size.width, size.height));
        } catch (failure) {
            setError(PASTE_IMAGE_FAILED);
            warn("Quick Capture paste image failed", {
                surface: SURFACE,
                action: "paste_image",
                error: errorText(failure),
                mimeType: blob.type,
            });
        }
        dispatch({ type: "endCapture", leaveDock: false });
    });

    const attachFileBlob = useEvent(async (file: File) => {
        if (busy.current) return;
        dispatch({ type: "startCapture", closeModeMenu: true });
        try {
            if (file.size > ATTACHMENT_LIMIT_BYTES) throw ATTACHMENT_LIMIT_MESSAGE;
            addAttachment(await api.prepareCaptureAssetFromFileBytes(await readBlobAsBase64(file), file.name));
        } catch (failure) {
            setError(failureText(failure, errorText(failure)));
        }
        dispatch({ type: "endCapture", leaveDock: false });
    });

    const tryNativeClipboard = useEvent(
        async (source: string, extra: Record<string, string | number> = {}): Promise<boolean> => {
            if (busy.current) return false;
            nativeAttempts.current += 1;
            dispatch({ type: "clearMessages" });
            try {
                const draft = await api.prepareCaptureAssetFromClipboardImage();
                if (draft === null) return false;
                addAttachment(draft);
                return true;
            } catch (failure) {
                setError(PASTE_IMAGE_FAILED);
                warn("Quick Capture native clipboard image failed", {
                    surface: SURFACE,
                    action: "paste_image",
                    source,
                    ...extra,
                    error: errorText(failure),
                });
                return false;
            }
        },
    );

    const onPaste = useEvent(async (event: ClipboardEvent | React.ClipboardEvent) => {
        pasteEvents.current += 1;
        const data = event.clipboardData;
        if (data === null) return;
        const files = Array.from(data.files ?? []);
        if (files.length > 0) {
            event.preventDefault();
            if (busy.current) return;
            for (const file of files) {
                if (isPastedImageType(file.type)) await attachImageBlob(file);
                else await attachFileBlob(file);
            }
            return;
        }
        const paths = filePathsOfData(data);
        if (paths.length > 0) {
            event.preventDefault();
            if (!busy.current) await attachPaths(paths);
            return;
        }
        const items = Array.from(data.items ?? []);
        const summary: ClipboardItemSummary = clipboardItemSummary(items.map((item) => item.type));
        const imageItem = items.find((item) => isPastedImageType(item.type));
        if (imageItem === undefined) {
            const types = Array.from(data.types);
            if (
                !types.includes("text/plain") &&
                (items.length === 0 || items.some((item) => item.type.includes("image")))
            ) {
                if (items.length > 0) event.preventDefault();
                await tryNativeClipboard("paste_event", { ...summary });
            }
            return;
        }
        const file = imageItem.getAsFile();
        event.preventDefault();
        if (file === null) {
            warn("Quick Capture paste image file unavailable", {
                surface: SURFACE,
                action: "paste_image",
                source: "paste_event",
                ...summary,
                mimeType: imageItem.type,
            });
            await tryNativeClipboard("paste_event", { ...summary, mimeType: imageItem.type });
            return;
        }
        if (!busy.current) await attachImageBlob(file);
    });

    const pasteButton = useEvent(async () => {
        dispatch({ type: "setModeMenuOpen", open: false });
        dispatch({ type: "setDockFocused", focused: false });
        focusTextBox();
        const added = await tryNativeClipboard("paste_button");
        if (!added) dispatch({ type: "setHint", hint: PASTE_HINT });
    });

    /** Ctrl/Cmd+V: when no paste event nor native attempt follows within 80 ms, ask the native clipboard. */
    const keyboardPasteFallback = useEvent(() => {
        const events = pasteEvents.current;
        const attempts = nativeAttempts.current;
        const value = textBox.current?.value ?? "";
        window.setTimeout(() => {
            if (!mounted.current) return;
            if (
                pasteEvents.current === events &&
                nativeAttempts.current === attempts &&
                (textBox.current?.value ?? "") === value
            ) {
                void tryNativeClipboard("keyboard_fallback");
            }
        }, 80);
    });

    const discardAndHide = useEvent(() => {
        dispatch({ type: "discard" });
        windowApi?.hideQuickCapture().catch(() => {});
    });

    const save = useEvent(async () => {
        if (!canSave) return;
        dispatch({ type: "startSave" });
        const spaceId = selectedSpace?.id ?? GENERAL_SPACE_ID;
        const trimmed = body.trim();
        try {
            if (attachments.length > 0) {
                await api.captureItemWithAssets(
                    trimmed,
                    null,
                    spaceId,
                    QUICK_CAPTURE_SOURCE,
                    attachments.map((entry) => entry.draft),
                );
            } else {
                await api.captureItem(trimmed, null, spaceId, QUICK_CAPTURE_SOURCE);
            }
        } catch (failure) {
            dispatch({ type: "saveFailed", error: failureText(failure, errorText(failure)) });
            return;
        }
        await persistPreferences({ lastSpaceId: spaceId });
        discardAndHide();
    });

    const chooseMode = useEvent((next: ScreenMode) => {
        dispatch({ type: "chooseMode", mode: next });
        void persistPreferences({ defaultMode: next });
        modeButton.current?.focus();
    });

    const removeAttachment = useCallback((id: string) => dispatch({ type: "removeAttachment", id }), [dispatch]);

    // Loads on first show and whenever the window gains focus.
    const focusOnNextFrame = useEvent(() => {
        window.requestAnimationFrame(() => {
            const active = document.activeElement;
            if (active === null || active === document.body) focusTextBox();
            dispatch({ type: "setDockHovered", hovered: toolRegion.current?.matches(":hover") ?? false });
        });
    });
    useEffect(() => {
        void load();
        focusOnNextFrame();
        const onFocus = () => {
            void load();
            focusOnNextFrame();
        };
        window.addEventListener("focus", onFocus);
        return () => window.removeEventListener("focus", onFocus);
    }, [load, focusOnNextFrame]);

    // The window grows while attachments are listed.
    const expanded = attachments.length > 0;
    useEffect(() => {
        windowApi?.setQuickCaptureExpanded(expanded).catch(() => {});
    }, [expanded, windowApi]);

    // Drops are accepted for the whole life of the view.
    useEffect(
        () =>
            bridge.subscribeFileDrops({
                onPaths: (paths) => void attachPaths(paths),
                onDragState: (over) => dispatch({ type: "setDragOver", over }),
            }),
        [bridge, attachPaths, dispatch],
    );

    const setters = useMemo(
        () => ({
            typeBody: (text: string) => dispatch({ type: "typeBody", body: text }),
            setSwitcherOpen: (open: boolean) => dispatch({ type: "setSwitcherOpen", open }),
            setSwitcherSearch: (text: string) => dispatch({ type: "setSwitcherSearch", text }),
            setNewSpaceName: (name: string) => dispatch({ type: "setNewSpaceName", name }),
            setNewSpaceTypeId: (id: string) => dispatch({ type: "setNewSpaceTypeId", id }),
            setDockHovered: (hovered: boolean) => dispatch({ type: "setDockHovered", hovered }),
            setDockFocused: (focused: boolean) => dispatch({ type: "setDockFocused", focused }),
            setModeMenuOpen: (open: boolean) => dispatch({ type: "setModeMenuOpen", open }),
        }),
        [dispatch],
    );

    return {
        ...state,
        ...setters,
        activeSpaces,
        selectedSpace,
        canSave,
        toolsOpen,
        selectSpace,
        createSpace,
        attachScreenshot,
        attachFile,
        pasteButton,
        onPaste,
        keyboardPasteFallback,
        discardAndHide,
        save,
        chooseMode,
        removeAttachment,
        focusTextBox,
    };
}
