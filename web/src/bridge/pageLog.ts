// The renderer log of this page load, sending each line to the native log.

import { commands } from "./commands";
import { RendererLog, type RendererLogSink } from "./rendererLog";

export const recordRendererLog: RendererLogSink = (level, message, context) =>
    commands.recordRendererLog({ level, message, context });

export const pageLog = new RendererLog(recordRendererLog);
