// An on/off control without state of its own.

export interface SwitchProps {
  på: boolean;
  onÄndra: (på: boolean) => void;
  namn: string;
  inaktiv?: boolean;
}

export function Switch({ på, onÄndra, namn, inaktiv = false }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      className="switch"
      aria-checked={på}
      aria-label={namn}
      disabled={inaktiv}
      onClick={() => onÄndra(!på)}
    />
  );
}
