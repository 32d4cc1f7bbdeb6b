/**
 * Files chosen in a dialog, each with an object URL for its preview. The URL is made when the
 * file is chosen and released when it is removed or the dialog goes away.
 */
import { useEffect, useRef, useState } from 'react';

export interface ChosenFile {
  file: File;
  url: string;
}

export function useChosenFiles(max: number) {
  const [chosen, setChosen] = useState<ChosenFile[]>([]);
  const current = useRef<ChosenFile[]>([]);

  useEffect(() => {
    current.current = chosen;
  }, [chosen]);

  useEffect(() => () => current.current.forEach(({ url }) => URL.revokeObjectURL(url)), []);

  /** Adds files up to `max`; answers how many did not fit. */
  const add = (files: readonly File[]): number => {
    const room = Math.max(0, max - chosen.length);
    const taken = files.slice(0, room).map((file) => ({ file, url: URL.createObjectURL(file) }));
    setChosen([...chosen, ...taken]);
    return files.length - taken.length;
  };

  const remove = (index: number) => {
    const entry = chosen[index];
    if (entry) URL.revokeObjectURL(entry.url);
    setChosen(chosen.filter((_, at) => at !== index));
  };

  return { chosen, add, remove, files: chosen.map(({ file }) => file) };
}
