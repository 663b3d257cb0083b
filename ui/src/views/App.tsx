import { useEffect } from "react";
import { invoke, listen } from "../bridge";
import { getDatabase } from "../store/db";

// The native side keeps the main window hidden until the page asks for it,
// so the user never sees an empty window. Module-level so that StrictMode's
// second effect run (or any remount) does not ask again.
let showRequested = false;

export function App() {
  useEffect(() => {
    if (showRequested) return;
    showRequested = true;
    invoke("show_main_window").catch((err: string) => {
      console.error("show_main_window failed:", err);
    });
    // The first load of the database runs its pending migrations.
    getDatabase().catch((err: string) => {
      console.error("[databas]", err);
    });
  }, []);

  // Closing the main window only hides it to the tray; the shell keeps the
  // window open and leaves the decision to the page.
  useEffect(
    () =>
      listen("stang-till-systemfaltet", () => {
        invoke("hide_main_window").catch((err: string) => {
          console.error("hide_main_window failed:", err);
        });
      }),
    [],
  );

  return (
    <main className="app">
      <h1>Vimra</h1>
      <p className="muted">Dina uppgifter visas här.</p>
    </main>
  );
}
