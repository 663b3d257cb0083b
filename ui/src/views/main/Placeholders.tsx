// The screens of the account menu that are built elsewhere (log, about,
// notifications, the filter pages) stand here as a heading until they land.

export function TitleOnly({ title }: { title: string }) {
  return <h1 className="view-title">{title}</h1>;
}
