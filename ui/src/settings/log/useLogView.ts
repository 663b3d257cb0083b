// The log view's state: the filters, the entries read, and the actions. A
// read, prune or emptying that fails keeps the entries shown as they were.

import { useCallback, useEffect, useRef, useState } from "react";
import type { LogEntry, LogLevel } from "../../data/types";
import { clearLog, pruneLog, readLog } from "../../store/appLog";

export interface LogViewState {
  entries: LogEntry[];
  nivå: LogLevel | null;
  område: string | null;
  setNivå: (level: LogLevel | null) => void;
  setOmråde: (area: string | null) => void;
  readAgain: () => Promise<void>;
  prune: () => Promise<void>;
  empty: () => Promise<void>;
}

export function useLogView(): LogViewState {
  const [entries, setEntries] = useState<LogEntry[]>([]);
  const [nivå, setNivå] = useState<LogLevel | null>(null);
  const [område, setOmråde] = useState<string | null>(null);
  const filters = useRef({ nivå, område });
  filters.current = { nivå, område };
  // Only the newest read may set the entries: a slow read for old filters
  // must not overwrite a later one.
  const reads = useRef(0);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const readAgain = useCallback(async () => {
    const ticket = ++reads.current;
    try {
      const read = await readLog({ nivå: filters.current.nivå, område: filters.current.område });
      if (alive.current && ticket === reads.current) setEntries(read);
    } catch {
      // Nothing to report: the entries shown stay.
    }
  }, []);

  useEffect(() => {
    void readAgain();
  }, [nivå, område, readAgain]);

  const prune = useCallback(async () => {
    try {
      await pruneLog();
    } catch {
      return;
    }
    await readAgain();
  }, [readAgain]);

  const empty = useCallback(async () => {
    try {
      await clearLog();
    } catch {
      return;
    }
    await readAgain();
  }, [readAgain]);

  return { entries, nivå, område, setNivå, setOmråde, readAgain, prune, empty };
}
