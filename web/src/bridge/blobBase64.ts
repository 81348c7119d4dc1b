// Reads a file or blob as a data URL and keeps its Base64 part.

export function base64OfDataUrl(dataUrl: string): string {
    const comma = dataUrl.indexOf(",");
    return comma < 0 ? "" : dataUrl.slice(comma + 1);
}

export function readBlobAsBase64(blob: Blob): Promise<string> {
    return new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(base64OfDataUrl(typeof reader.result === "string" ? reader.result : ""));
        reader.onerror = () => reject(reader.error ?? new Error("Blob read failed"));
        reader.readAsDataURL(blob);
    });
}
