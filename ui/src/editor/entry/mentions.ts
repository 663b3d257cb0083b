// The mentions the user chose in the completion list, and the projects with
// their sections that the list offers.

import { useCallback, useEffect, useMemo, useState } from "react";
import { loadAllHeadings, loadProjects } from "../../store/reads";
import type { MentionChoice } from "./entryField";
import type { MentionSet, ProjectWithSections } from "./parseEntry";

/** The project (with no section, or with the one section) named by a confirmed form. */
export function projectForForm(projects: readonly ProjectWithSections[], form: string): ProjectWithSections[] {
  const wanted = form.trim().toLowerCase();
  if (wanted === "") return [];
  for (const project of projects) {
    const name = project.namn.trim().toLowerCase();
    if (name === wanted) return [{ ...project, sektioner: [] }];
    for (const section of project.sektioner) {
      if (`${project.namn}/${section.namn}`.trim().toLowerCase() === wanted) return [{ ...project, sektioner: [section] }];
    }
  }
  return [];
}

/** Adds a tag name unless one equal to it ignoring case is there. */
export function addTagName(names: readonly string[], name: string): readonly string[] {
  const lower = name.toLowerCase();
  return names.some((n) => n.toLowerCase() === lower) ? names : [...names, name];
}

export interface ConfirmedMentions {
  bekräftat: MentionSet;
  bekräfta: (choice: MentionChoice) => void;
  nollställ: () => void;
}

export function useConfirmedMentions(projects: readonly ProjectWithSections[]): ConfirmedMentions {
  const [tags, setTags] = useState<readonly string[]>([]);
  const [form, setForm] = useState<string | null>(null);
  const bekräfta = useCallback((choice: MentionChoice) => {
    if (choice.sort === "projekt") setForm(choice.namn);
    else setTags((names) => addTagName(names, choice.namn));
  }, []);
  const nollställ = useCallback(() => {
    setTags([]);
    setForm(null);
  }, []);
  const bekräftat = useMemo<MentionSet>(
    () => ({ taggar: tags, projekt: form === null ? [] : projectForForm(projects, form) }),
    [tags, form, projects],
  );
  return { bekräftat, bekräfta, nollställ };
}

/** Projects in their order, each with its live sections in theirs. */
export async function readProjectsWithSections(): Promise<ProjectWithSections[]> {
  const [projects, headings] = await Promise.all([loadProjects(), loadAllHeadings()]);
  const byProject = new Map<string, { id: string; namn: string }[]>();
  for (const heading of headings) {
    const list = byProject.get(heading.project_id) ?? [];
    list.push({ id: heading.id, namn: heading.name });
    byProject.set(heading.project_id, list);
  }
  return projects.map((project) => ({
    id: project.id,
    namn: project.name,
    emoji: project.emoji,
    sektioner: byProject.get(project.id) ?? [],
  }));
}

const NONE: ProjectWithSections[] = [];

/**
 * The projects with sections, read once per owner and again whenever
 * `readAgain` changes; empty until first read. A failed read leaves the list
 * as it was.
 */
export function useProjectsWithSections(readAgain: unknown = null): ProjectWithSections[] {
  const [projects, setProjects] = useState<ProjectWithSections[]>(NONE);
  useEffect(() => {
    let live = true;
    readProjectsWithSections().then(
      (list) => {
        if (live) setProjects(list);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [readAgain]);
  return projects;
}
