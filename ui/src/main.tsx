import "./views/style/style.css";
import { currentWindowLabel } from "./bridge";
import { mount } from "./boot";
import { platform } from "./views/platform";
import { startUp } from "./views/startUp";

const container = document.getElementById("root");
if (!container) throw new Error("#root is missing from index.html");
const label = currentWindowLabel();
mount(container, label).catch((error: unknown) => console.error("[app] Sidan kunde inte visas:", error));
void startUp(label, platform);
