// The about view is built elsewhere; until it lands it stands here as a heading.

export function TitleOnly({ title }: { title: string }) {
  return <h1 className="view-title">{title}</h1>;
}
