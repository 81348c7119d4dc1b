// Starts the page's script, which index.html preloads. Under a first screen
// (the workbench that the desktop program writes into the main window's first
// document) only once the document has been drawn: a script that runs before
// the first paint keeps the whole document from the screen until it is done.
(() => {
    const source = document.currentScript.dataset.pageScript;
    const start = () => {
        const script = document.createElement("script");
        script.src = source;
        document.head.append(script);
    };
    // A page that is not drawn (a hidden window) gets no frames to wait for.
    if (document.getElementById("first-screen") === null || document.visibilityState === "hidden") start();
    else requestAnimationFrame(() => setTimeout(start, 0));
})();
