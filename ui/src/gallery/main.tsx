// Every shared control on one page, in the theme named by ?tema=, for a look
// by eye at both themes. ?visa=dialog shows the confirmation dialog on top;
// ?visa=skarmar shows the filter, settings, log and import screens instead.

import "../entries/page.css";
import { createRoot } from "react-dom/client";
import { Gallery } from "./Gallery";
import { Screens } from "./Screens";

const params = new URLSearchParams(location.search);
document.documentElement.dataset.theme = params.get("tema") === "light" ? "light" : "dark";
document.documentElement.dataset.platform = "linux";
document.documentElement.dataset.fonster = "main";
createRoot(document.getElementById("root")!).render(
  params.get("visa") === "skarmar" ? <Screens /> : <Gallery dialog={params.get("visa") === "dialog"} />,
);
