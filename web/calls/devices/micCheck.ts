/** The settings page's microphone test judges itself after about 90 frames of input. */

export const MIC_CHECK_FRAMES = 90;
const SILENT_MEAN = 5;
const SILENT_SHARE = 0.9;

export type MicVerdict = 'silent' | 'working';

/** Null while more frames are needed; then whether more than 9 in 10 frames were silent. */
export function judgeMicFrames(means: readonly number[]): MicVerdict | null {
  if (means.length <= MIC_CHECK_FRAMES) return null;
  const silent = means.filter((mean) => mean < SILENT_MEAN).length;
  return silent / means.length > SILENT_SHARE ? 'silent' : 'working';
}
