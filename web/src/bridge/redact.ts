// Redaction of renderer log text before it is kept for diagnostics: addresses,
// secrets, ids and user paths are replaced by markers, and long texts are cut.

const MAX_LENGTH = 1000;

const EMAIL = /\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b/gi;
const BEARER = /bearer\s+[A-Za-z0-9._~+/=-]{12,}/gi;
// Prefixes of key-like tokens: generic words, the secret-key and Supabase
// prefixes of common API vendors, and the personal, OAuth and fine-grained
// access-token prefixes of a source-hosting service.
const KEY_LIKE = /\b(?:token|secret|key|sk|sb|ghp|gho|github_pat)_[A-Za-z0-9_=-]{8,}(?![A-Za-z0-9_=-])/gi;
const UUID = /\b[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\b/gi;
const WINDOWS_PATH = /\b[A-Za-z]:\\(?:[^\\:*?"<>|\r\n]+\\)+[^\\:*?"<>|\r\n\s)]*/g;
const UNIX_PATH = /(?:\/Users|\/home|\/tmp|\/var\/folders|\/private\/var)\/(?:[^\s/)]+(?: [^\s/)]+)*\/)*(?:[^\s/)]+)?/g;
const TRAILING_PUNCTUATION = /[.,;:!?]+$/;

function pathMarker(match: string): string {
    const punctuation = TRAILING_PUNCTUATION.exec(match);
    return "[redacted-path]" + (punctuation ? punctuation[0] : "");
}

export function redact(text: string): string {
    let out = text.replace(EMAIL, "[redacted-email]");
    out = out.replace(BEARER, "[redacted-secret]");
    out = out.replace(KEY_LIKE, "[redacted-secret]");
    out = out.replace(UUID, "[redacted-id]");
    out = out.replace(WINDOWS_PATH, pathMarker);
    out = out.replace(UNIX_PATH, pathMarker);
    if (out.length > MAX_LENGTH) {
        out = out.slice(0, MAX_LENGTH) + "...";
    }
    return out;
}
