// The first screen that the desktop program writes into the main window's
// first document (see firstScreen.tsx) stands in for the workbench until the
// workbench can show the same rows; the workbench renders meanwhile, unseen
// (base.css), and removes it in the commit that draws them.

/** The element that holds the first screen; the program writes it before the page's root. */
export const FIRST_SCREEN_ID = "first-screen";

export function removeFirstScreen(): void {
    document.getElementById(FIRST_SCREEN_ID)?.remove();
}
