/** Reporting a post; a reason that is empty after trimming sends nothing. */
import { serviceErrorText } from '../core/api';
import { toast } from '../core/shell';
import { wire } from '../core/wire';
import { reportPost } from './postsApi';
import type { PostRef } from './types';

export const ReportText = {
  prompt: 'Bildiri nedeninizi yazın:',
  received: 'Bildiriminiz alındı',
  failed: 'Bildirim gönderilemedi',
} as const;

/** Sends a report and says how it went in a toast; answers whether it was received. */
export async function submitReport(post: PostRef, reason: string): Promise<boolean> {
  if (!reason.trim()) return false;
  try {
    const answer = wire<{ success: boolean; message: string; error: string }>(
      await reportPost(post, reason),
    );
    if (answer.success === false) {
      const text = typeof answer.message === 'string' ? answer.message : answer.error;
      toast.error(typeof text === 'string' && text ? text : ReportText.failed);
      return false;
    }
    toast.success(ReportText.received);
    return true;
  } catch (error) {
    toast.error(serviceErrorText(error) ?? ReportText.failed);
    return false;
  }
}
