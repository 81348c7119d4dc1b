/** Joins the class names that are set. */
export function classNames(...names: (string | false | null | undefined)[]): string {
    return names.filter(Boolean).join(" ");
}
