// Which fields of a form hold text they cannot accept, so that its buttons
// stay disabled until every field is mended.

import { useCallback, useMemo, useRef, useState } from "react";

export function useFieldValidity(): { allValid: boolean; track: (key: string) => (valid: boolean) => void } {
  const [invalid, setInvalid] = useState<ReadonlySet<string>>(new Set());
  const reporters = useRef(new Map<string, (valid: boolean) => void>());
  const track = useCallback((key: string) => {
    let reporter = reporters.current.get(key);
    if (!reporter) {
      reporter = (valid: boolean) =>
        setInvalid((prev) => {
          if (valid === !prev.has(key)) return prev;
          const next = new Set(prev);
          if (valid) next.delete(key);
          else next.add(key);
          return next;
        });
      reporters.current.set(key, reporter);
    }
    return reporter;
  }, []);
  return useMemo(() => ({ allValid: invalid.size === 0, track }), [invalid, track]);
}
