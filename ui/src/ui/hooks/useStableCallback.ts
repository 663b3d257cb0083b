// A callback whose identity never changes but which always runs the function
// given at the latest render: lets memoised children (the task list) skip
// renders of their parent that change nothing of theirs.

import { useCallback, useRef } from "react";

export function useStableCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  latest.current = fn;
  return useCallback((...args: A) => latest.current(...args), []);
}
