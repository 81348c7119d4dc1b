// A small in-memory host bridge injected into the built page by the page tests:
// enough commands to render both surfaces with data, every call recorded.
// It stands in for the desktop program only where these tests need a page with
// content; the real dispatcher is exercised by the end-to-end suite.

export interface MemoryHostSeed {
    items: Record<string, unknown>[];
    spaces: Record<string, unknown>[];
    spaceTypes: Record<string, unknown>[];
}

/** Source of a script that installs `marlindeNative` with the seed's data. */
export function memoryHostScript(seed: MemoryHostSeed): string {
    return `(() => {
const seed = ${JSON.stringify(seed)};
const calls = [];
const listeners = new Map();
const preferences = { defaultMode: "area", lastSpaceId: null, pinnedSpaceIds: ["space_work"] };
const sync = { enabled: false, signedIn: false, region: "global", userId: null, accountEmail: null, vaultId: null,
  deviceId: null, lastSyncAt: null, pendingCount: 0, lastPulledServerSeq: 0, state: "signed_out", message: "Cloud Sync is off" };
const inView = (view, spaceId) => seed.items.filter((item) => {
  if (spaceId !== null && spaceId !== undefined && item.spaceId !== spaceId) return false;
  if (view === "trash") return item.status === "deleted";
  if (item.status === "deleted") return false;
  if (view === "starred") return item.starredAt !== null;
  return item.queueId === view;
});
const answers = {
  list_items: (a) => inView(a.view, a.spaceId),
  search_items: (a) => seed.items.filter((item) => item.body.toLowerCase().includes(a.query.toLowerCase())).slice(0, a.limit || 50),
  list_spaces: (a) => seed.spaces.filter((s) => a.includeArchived || s.status === "active"),
  list_space_types: (a) => seed.spaceTypes.filter((t) => a.includeArchived || t.status === "active"),
  get_capture_preferences: () => preferences,
  set_capture_preferences: (a) => a.preferences,
  sync_status: () => sync,
  get_app_version: () => ({ version: "0.3.0", channel: "stable", appName: "Marlinde", appIdentifier: "com.marlinde.desktop",
    appSlug: "marlinde", updaterEndpoint: "https://updates.marlinde.test/stable/latest.json" }),
  check_for_update: () => ({ available: true, currentVersion: "0.3.0", version: "1.2.0", notes: "Faster <i>sync</i>.",
    canInstallInApp: false, downloads: [{ label: "Windows installer", platform: "windows-nsis",
      url: "https://updates.marlinde.test/stable/1.2.0/marlinde_1.2.0_x64-setup.exe" }] }),
  submit_feedback: () => ({ receiptId: "FB-1", message: "" }),
  get_quick_capture_shortcut_status: () => ({ preferredTrigger: "Ctrl+Shift+Space", activeTriggerDescription: null,
    provider: "unsupported", configureSupported: false, conflicts: [], appPrivateScanSupported: false }),
  reorder_items: (a) => {
    const moved = a.itemIds.map((id) => seed.items.find((item) => item.id === id));
    const rest = seed.items.filter((item) => !a.itemIds.includes(item.id));
    seed.items = [...moved, ...rest];
    return moved;
  },
  record_renderer_log: () => null,
  set_quick_capture_expanded: () => null,
  show_quick_capture: () => null,
  hide_quick_capture: () => null,
};
globalThis.__memoryHostCalls = calls;
globalThis.marlindeNative = {
  assetUrlPrefix: "marlinde-asset://localhost",
  invoke: async (name, args) => {
    calls.push({ name, args });
    const answer = answers[name];
    if (answer === undefined) throw "Command " + name + " not found";
    return JSON.parse(JSON.stringify(answer(args)));
  },
  listen: async (event, handler) => {
    const set = listeners.get(event) || new Set();
    set.add(handler);
    listeners.set(event, set);
    return () => set.delete(handler);
  },
  window: { startDragging: async () => {}, minimize: async () => {}, toggleMaximize: async () => {}, close: async () => {} },
  readClipboardImage: async () => { throw "clipboard is empty"; },
  onDragDrop: async () => () => {},
};
})();`;
}
