// The Updates panel: installed version, the feed it checks, the update
// message and notes, and check, install and manual download.

import { Download, PackageCheck, RefreshCw } from "lucide-react";
import { classNames } from "../../ui/classNames";
import { isAvailableUpdate, updaterEndpointNote } from "./systemLabels";
import type { UpdatesBlock } from "./useUpdates";
import { IconButton } from "../../ui/IconButton";

export function UpdatesPanel({ updates }: { updates: UpdatesBlock }) {
    const { appVersion, status, result, checking, installing } = updates;
    const failed = status === "error" || status === "installFailed";
    const available = isAvailableUpdate(result) ? result : null;
    const showDownloads =
        available !== null &&
        available.downloads.length > 0 &&
        (!available.canInstallInApp || status === "installFailed");
    return (
        <section className="settings-card" aria-label="Marlinde updates">
            <div className="settings-card-heading">
                <h3>Updates</h3>
                <span className="settings-card-state">
                    {appVersion === null
                        ? "Checking installed version"
                        : `Version ${appVersion.version} \u00b7 ${appVersion.channel}`}
                </span>
            </div>
            <p className="settings-card-note">
                {appVersion === null
                    ? "Updates are unavailable until the desktop runtime responds."
                    : updaterEndpointNote(appVersion.updaterEndpoint)}
            </p>
            <p
                className={classNames(
                    "settings-card-message",
                    failed && "warning",
                    status === "available" && "highlight",
                )}
                aria-live={failed ? "assertive" : "polite"}
            >
                {updates.message}
            </p>
            {available !== null && (
                <p className="update-notes">
                    {available.notes !== "" ? available.notes : "No release notes provided."}
                </p>
            )}
            <div className="settings-card-actions">
                <IconButton
                    icon={RefreshCw}
                    iconClassName={checking ? "spin" : undefined}
                    className="secondary-button"
                    disabled={checking || installing}
                    onClick={() => void updates.check()}
                >
                    Check for updates
                </IconButton>
                {available !== null && available.canInstallInApp && (
                    <IconButton
                        icon={PackageCheck}
                        className="primary-button"
                        disabled={installing}
                        onClick={() => void updates.install()}
                    >
                        Install update
                    </IconButton>
                )}
                {showDownloads &&
                    available.downloads.map((download) => (
                        <IconButton
                            icon={Download}
                            key={download.url}
                            className="secondary-button"
                            disabled={checking}
                            onClick={() => void updates.openDownload(download)}
                        >
                            {`Download ${download.label}`}
                        </IconButton>
                    ))}
            </div>
        </section>
    );
}
