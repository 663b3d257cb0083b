// The screen shown in place of everything else while nobody is signed in.
// While a sign-in waits, the address of Microsoft's sign-in page can be
// copied and opened by hand, and a browser that could not be opened (none set
// as the default, say) is explained; the wait goes on meanwhile.

import { useEffect, useState } from "react";
import { toErrorText } from "../../bridge";
import { Icon } from "../../ui/icons/Icon";
import { Logo } from "../../ui/icons/Logo";
import { onSignInWaiting, type SignInWaiting } from "../../bridge/app";
import { useCopy } from "../../ui/hooks/useCopy";
import { isMac } from "../../ui/platform";
import { getSignInConfigPath, signIn, type AuthStatus } from "./account";
import { signInErrorText } from "./signInError";
import { clearSyncError } from "./sync";

/**
 * `reason`: why the saved login could not be used, when that brought the
 * screen; shown as its error until a sign-in is tried.
 */
export function SignInGate({ onSignedIn, reason }: { onSignedIn: (status: AuthStatus) => void; reason?: string }) {
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(reason ?? null);
  const [configPath, setConfigPath] = useState<string | null>(null);
  const [attempt, setAttempt] = useState<SignInWaiting | null>(null);
  const { copied, copy } = useCopy();

  useEffect(() => onSignInWaiting(setAttempt), []);

  useEffect(() => {
    if (reason !== undefined) setError(reason);
  }, [reason]);

  useEffect(() => {
    let live = true;
    getSignInConfigPath()
      .then((path) => live && setConfigPath(path || null))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const start = async () => {
    setWaiting(true);
    setError(null);
    setAttempt(null);
    clearSyncError();
    try {
      onSignedIn(await signIn());
    } catch (reason) {
      // signIn has logged the native text whole; the screen shows its gist.
      setError(signInErrorText(toErrorText(reason)));
    } finally {
      setWaiting(false);
      setAttempt(null);
    }
  };

  return (
    <main className="sign-in">
      {isMac ? <div className="drag-strip" data-drag-region="" /> : null}
      <div className="sign-in-column">
        <div className="sign-in-mark">
          <Logo />
        </div>
        <h1>Vimra</h1>
        <p className="sign-in-text">Uppgifterna hör till kontot, inte till datorn — därför kommer inloggningen först. Lösenordet är Microsofts, så du har det redan.</p>
        <button type="button" className="button sign-in-button" disabled={waiting} onClick={() => void start()}>
          {waiting ? <span className="spinner" aria-hidden="true" /> : <Icon name="user" />}
          {waiting ? "Väntar på webbläsaren…" : "Logga in med Microsoft"}
        </button>
        {waiting && attempt ? (
          <div className="sign-in-wait">
            {attempt.webblasare !== null ? (
              <p className="sign-in-note" role="alert">
                {attempt.webblasare}
              </p>
            ) : null}
            <button type="button" className="button quiet sign-in-copy" onClick={() => void copy(attempt.adress)}>
              <Icon name="copy" />
              {copied ? "Adressen är kopierad" : "Kopiera adressen"}
            </button>
          </div>
        ) : null}
        {error !== null ? (
          <p className="error-line sign-in-error" role="alert">
            {error}
            {configPath && !error.includes(configPath) ? (
              <>
                <br />
                <span className="dim">Inställningsfil: {configPath}</span>
              </>
            ) : null}
          </p>
        ) : null}
      </div>
    </main>
  );
}
