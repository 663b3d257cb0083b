/** The imports of the page under `src` (ui/src by default) that go against its floors, one line each. */
export function checkLayers(src?: string): string[];
