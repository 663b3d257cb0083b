import "./styles.css";
import { mount } from "./boot";

const container = document.getElementById("root");
if (!container) throw new Error("#root is missing from index.html");
mount(container);
