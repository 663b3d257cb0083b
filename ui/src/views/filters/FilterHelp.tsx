// The grammar help under a filter's query field.

const ROWS: readonly [expression: string, description: string][] = [
  ["& | ! ( )", "och, eller, inte, gruppering"],
  ["idag · imorgon · igår · försenad", "dagen uppgiften ligger på"],
  ["inget datum · har datum · nästa vecka", ""],
  ["3 dagar · -3 dagar", "närmaste respektive senaste dagarna"],
  ["datum före: 1 dec · datum efter: imorgon", ""],
  ["deadline · ingen deadline · deadline före: …", ""],
  ["@Projekt · @Projekt/Sektion · @@Område", "struktur"],
  ["inget projekt · inkorg", ""],
  ["#tagg", "taggar"],
  ["avklarad · ej avklarad · har bilaga · delad · privat", "status"],
  ["från planner · !från planner", "källa"],
  ["sök: ord", "i titel och anteckning"],
];

export function FilterHelp() {
  return (
    <div className="filter-help">
      <dl className="filter-help-grid">
        {ROWS.map(([expression, description]) => (
          <div key={expression} className="filter-help-row">
            <dt>
              <code>{expression}</code>
            </dt>
            <dd>{description}</dd>
          </div>
        ))}
      </dl>
      <p className="filter-help-note">
        Ett <code>&amp;</code> i ett projektnamn skrivs med ett omvänt snedstreck före, till exempel{" "}
        <code>@Forskning \&amp; utveckling</code>. Avklarade uppgifter är med bara när frågan säger <code>avklarad</code>.
      </p>
    </div>
  );
}
