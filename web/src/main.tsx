import { createRoot } from "react-dom/client";
import { installGlobalErrorCapture } from "./bridge/globalErrors";
import { createPageBridge, withFirstDisplay } from "./bridge/page";
import { surfaceOfHash } from "./bridge/routing";
import { Root } from "./Root";
// The style sheets, one per folder, in cascade order: where two rules of the
// same weight meet, the later sheet's wins. The build joins them into one.
import "./styles/base.css";
import "./features/workbench/workbench.css";
import "./ui/ui.css";
import "./features/queue/queue.css";
import "./features/current-item/current-item.css";
import "./features/spaces/spaces.css";
import "./features/quick-capture/quick-capture.css";
import "./features/system/system.css";
import "./features/insights/insights.css";
import "./features/feedback/feedback.css";

const pageBridge = createPageBridge();
installGlobalErrorCapture(pageBridge.log);
const bridge = surfaceOfHash(window.location.hash) === "workbench" ? withFirstDisplay(pageBridge) : pageBridge;
const container = document.getElementById("root");
if (container !== null) {
    createRoot(container).render(<Root bridge={bridge} />);
}
