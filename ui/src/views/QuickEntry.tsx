import type { FormEvent } from "react";

export function QuickEntry() {
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
  };

  return (
    <form className="quick-entry" onSubmit={onSubmit}>
      <input
        className="quick-entry__input"
        type="text"
        placeholder="Ny uppgift"
        aria-label="Ny uppgift"
        autoComplete="off"
        autoFocus
      />
    </form>
  );
}
