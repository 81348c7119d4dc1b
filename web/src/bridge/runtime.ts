// The UI runtime adapter handed to views as `runtime`: storage, timers and what
// the web view tells of its locale and platform.

export interface NavigatorFacts {
    language?: string | undefined;
    userAgent?: string | undefined;
    platform?: string | undefined;
    userAgentDataPlatform?: string | undefined;
}

export function localeNameOf(facts: NavigatorFacts): string {
    return facts.language ? facts.language : "unknown";
}

export function isApplePlatformOf(facts: NavigatorFacts): boolean {
    const platform = (facts.userAgentDataPlatform || facts.platform || "").toLowerCase();
    return ["mac", "iphone", "ipad", "ipod"].some((word) => platform.includes(word));
}

export function platformNameOf(facts: NavigatorFacts): string {
    const agent = (facts.userAgent ?? "").toLowerCase();
    if (agent.includes("windows")) return "windows";
    if (agent.includes("mac os") || agent.includes("macintosh")) return "macos";
    if (agent.includes("linux")) return "linux";
    if (agent.includes("android")) return "android";
    if (agent.includes("iphone") || agent.includes("ipad")) return "ios";
    return "unknown";
}

export function architectureNameOf(facts: NavigatorFacts): string {
    const agent = (facts.userAgent ?? "").toLowerCase();
    if (agent.includes("arm64") || agent.includes("aarch64")) return "arm64";
    if (agent.includes("x86_64") || agent.includes("win64") || agent.includes("x64")) return "x86_64";
    return "unknown";
}

export interface UiRuntime {
    storage: Storage | null;
    setTimeout: (callback: () => void, ms: number) => number;
    clearTimeout: (id: number) => void;
    setInterval: (callback: () => void, ms: number) => number;
    clearInterval: (id: number) => void;
    localeName: string;
    isApplePlatform: boolean;
    platformName: string;
    architectureName: string;
}

export function navigatorFacts(): NavigatorFacts {
    if (typeof navigator === "undefined") {
        return {};
    }
    const withData = navigator as Navigator & { userAgentData?: { platform?: string } };
    return {
        language: navigator.language,
        userAgent: navigator.userAgent,
        platform: navigator.platform,
        userAgentDataPlatform: withData.userAgentData?.platform,
    };
}

function localStorageOrNull(): Storage | null {
    try {
        return typeof localStorage === "undefined" ? null : localStorage;
    } catch {
        return null;
    }
}

export function createUiRuntime(facts: NavigatorFacts = navigatorFacts()): UiRuntime {
    return {
        storage: localStorageOrNull(),
        setTimeout: (callback, ms) => window.setTimeout(callback, ms),
        clearTimeout: (id) => window.clearTimeout(id),
        setInterval: (callback, ms) => window.setInterval(callback, ms),
        clearInterval: (id) => window.clearInterval(id),
        localeName: localeNameOf(facts),
        isApplePlatform: isApplePlatformOf(facts),
        platformName: platformNameOf(facts),
        architectureName: architectureNameOf(facts),
    };
}
