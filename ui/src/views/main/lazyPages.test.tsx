// @vitest-environment happy-dom
// A part fetched on first use: nothing until its code is in, then the part
// with its props and ref; drawn at once once preloaded; a failed fetch is
// tried again.

import { forwardRef, useImperativeHandle, createRef } from "react";
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "./lazyPages";

interface Handle {
  hello: () => string;
}
const Greeting = forwardRef<Handle, { name: string }>(function Greeting({ name }, ref) {
  useImperativeHandle(ref, () => ({ hello: () => `hej ${name}` }));
  return <p>Hej {name}</p>;
});

describe("a deferred part", () => {
  it("draws nothing until its code is in, then the part with its props and ref", async () => {
    let arrive!: () => void;
    const Part = deferred<{ name: string }, Handle>(() => new Promise((resolve) => (arrive = () => resolve(Greeting))));
    const ref = createRef<Handle>();
    const { container } = render(<Part name="Anna" ref={ref} />);
    expect(container.innerHTML).toBe("");
    await act(async () => arrive());
    expect(screen.getByText("Hej Anna")).toBeTruthy();
    expect(ref.current?.hello()).toBe("hej Anna");
  });

  it("is drawn in the first render once preloaded, and a failed fetch is tried again", async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error("borta")).mockResolvedValue(Greeting);
    const Part = deferred<{ name: string }>(load);
    await expect(Part.preload()).rejects.toThrow("borta");
    await Part.preload();
    render(<Part name="Bo" />);
    expect(screen.getByText("Hej Bo")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
