// The about view's state, made afresh each time the view opens: the running
// version, the update pane's setting, offer and operations, and the
// troubleshooting panel's rows and rebuild.

import { useCallback, useEffect, useRef, useState } from "react";
import { toErrorText } from "../../bridge";
import { appInfo } from "../../bridge/system";
import { isApiConfigured } from "../../sync/exchange";
import { startupSync } from "../../sync/orchestration";
import { collectDiagnostics, rebuildUnderLock, type DiagnosticsRow } from "../diagnostics";
import {
  checkForUpdate,
  installUpdate,
  isAutoUpdateOn,
  isTestInstance,
  setAutoUpdate,
  whyNoUpdateChecks,
  type UpdateOffer,
} from "../updates";

export type SetError = (text: string | null) => void;

/** Whether the view is still shown: answers that come later are dropped once it has gone. */
function useAlive(): () => boolean {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return useCallback(() => alive.current, []);
}

export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  const alive = useAlive();
  useEffect(() => {
    appInfo.version().then(
      (v) => alive() && setVersion(v),
      () => {},
    );
  }, [alive]);
  return version;
}

export interface UpdatePane {
  /** null until read. */
  automatic: boolean | null;
  testInstance: boolean;
  /** Why this program looks for no updates (shown in place of the pane), or null. */
  noChecks: string | null;
  checking: boolean;
  installing: boolean;
  /** undefined: no check has answered yet; null: nothing newer. */
  offer: UpdateOffer | null | undefined;
  toggle(on: boolean): void;
  checkNow(): Promise<void>;
  install(): Promise<void>;
}

export function useUpdatePane(setFel: SetError): UpdatePane {
  const [automatic, setAutomatic] = useState<boolean | null>(null);
  const [testInstance, setTestInstance] = useState(false);
  const [noChecks, setNoChecks] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [offer, setOffer] = useState<UpdateOffer | null | undefined>(undefined);
  const alive = useAlive();

  useEffect(() => {
    void isTestInstance().then((answer) => alive() && setTestInstance(answer));
    void whyNoUpdateChecks().then((reason) => alive() && setNoChecks(reason));
    isAutoUpdateOn().then(
      (on) => {
        if (!alive()) return;
        setAutomatic(on);
        if (on) void checkForUpdate().then((found) => alive() && setOffer(found), () => {});
      },
      () => alive() && setAutomatic(true),
    );
  }, [alive]);

  return {
    automatic,
    testInstance,
    noChecks,
    checking,
    installing,
    offer,
    toggle(on) {
      setAutomatic(on);
      setAutoUpdate(on).catch((reason: unknown) => setFel(toErrorText(reason)));
    },
    async checkNow() {
      setChecking(true);
      setFel(null);
      try {
        const found = await checkForUpdate(true);
        if (alive()) setOffer(found);
      } catch {
        if (alive()) setOffer(null);
      } finally {
        if (alive()) setChecking(false);
      }
    },
    async install() {
      if (!offer) return;
      setInstalling(true);
      setFel(null);
      try {
        await installUpdate(offer);
      } catch (reason) {
        if (!alive()) return;
        setFel(`Uppdateringen gick inte att installera: ${toErrorText(reason)}`);
        setInstalling(false);
      }
    },
  };
}

export interface Troubleshooting {
  /** null until read once. */
  rows: DiagnosticsRow[] | null;
  /** null until read. */
  backendConfigured: boolean | null;
  rebuilding: boolean;
  readAgain(): void;
  /** After the user has agreed: empties the database and lets the sync fill it again. */
  rebuild(): Promise<void>;
}

export function useTroubleshooting(setFel: SetError, onChanged: () => void): Troubleshooting {
  const [rows, setRows] = useState<DiagnosticsRow[] | null>(null);
  const [reads, setReads] = useState(0);
  const [backendConfigured, setBackendConfigured] = useState<boolean | null>(null);
  const [rebuilding, setRebuilding] = useState(false);
  const alive = useAlive();

  useEffect(() => {
    collectDiagnostics().then(
      (next) => alive() && setRows(next),
      () => alive() && setRows([]),
    );
  }, [reads, alive]);

  useEffect(() => {
    isApiConfigured().then(
      (answer) => alive() && setBackendConfigured(answer),
      () => alive() && setBackendConfigured(false),
    );
  }, [alive]);

  return {
    rows,
    backendConfigured,
    rebuilding,
    readAgain: () => setReads((n) => n + 1),
    async rebuild() {
      setRebuilding(true);
      setFel(null);
      try {
        await rebuildUnderLock();
        onChanged();
        await startupSync(onChanged);
        if (alive()) setReads((n) => n + 1);
      } catch (reason) {
        if (alive()) setFel(toErrorText(reason));
      } finally {
        if (alive()) setRebuilding(false);
        onChanged();
      }
    },
  };
}
