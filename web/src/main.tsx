import { createRoot } from "react-dom/client";
import { installGlobalErrorCapture } from "./bridge/globalErrors";
import { createPageBridge } from "./bridge/page";
import { Root } from "./Root";
import "./styles/app.css";

const bridge = createPageBridge();
installGlobalErrorCapture(bridge.log);
const container = document.getElementById("root");
if (container !== null) {
    createRoot(container).render(<Root bridge={bridge} />);
}
