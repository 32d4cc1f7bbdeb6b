// Group files follow the messages, posts and stories that carry them: a member sees a file only
// through one of them that they may see now; a view-once file only briefly after their own reveal
// (`VELMORA_VIEW_ONCE_FILE_SECONDS`) and not at all once everyone who may view it has; a deleted message takes its files along, and
// an upload nothing carries is removed after `VELMORA_UNUSED_UPLOAD_TTL`.
import type { ServiceContext } from '../context';
import type { AudienceRule } from '../media/upload-store';
import { GroupFilesRepository } from '../repositories/group-files';
import type { GroupAttachment } from '@velmora/contract';
import type { GroupMessageRow } from '../repositories/group-messages';

export const GROUP_FILE_KIND = 'group-file';


const SWEEP_BATCH = 200;

const repositories = new WeakMap<ServiceContext, GroupFilesRepository>();

function filesOf(ctx: ServiceContext): GroupFilesRepository {
  let files = repositories.get(ctx);
  if (!files) repositories.set(ctx, (files = new GroupFilesRepository(ctx.repositories.db)));
  return files;
}

/** Uploads of a group (besides their uploader): members, through something of the group that shows them now. */
export function groupFileAudience(ctx: ServiceContext): AudienceRule {
  return (viewerId, upload) => {
    const groupId = upload.scope;
    if (groupId === null) return false;
    const member = ctx.groupAccess.member(groupId, viewerId);
    if (!member) return false;
    const files = filesOf(ctx);
    if (files.inHome(groupId, upload.path)) return true;
    const carriers = files.carriers(groupId, upload.path, viewerId);
    if (carriers.length === 0) return false;
    const view = ctx.groupAccess.view(groupId);
    if (!view) return false;
    const now = Date.now();
    const showing = ctx.settings.viewOnceFileSeconds * 1000;
    return carriers.some((message) => {
      const channel = view.channel(message.channel_id);
      if (!channel || !view.canView(member, channel)) return false;
      if (message.is_single_use !== 1) return true;
      return message.viewed_at !== null && Date.parse(message.viewed_at) + showing > now;
    });
  };
}

export function messageFiles(row: GroupMessageRow): string[] {
  const attached = (JSON.parse(row.attachments) as GroupAttachment[]).map((attachment) => attachment.fileUrl);
  return [...new Set([...(row.file_url ? [row.file_url] : []), ...attached])];
}

/** Deletes the group files of a message that nothing else names any more. */
export async function removeGroupFiles(ctx: ServiceContext, paths: string[], exceptMessageId: string | null = null): Promise<void> {
  const files = filesOf(ctx);
  for (const path of paths) {
    if (ctx.repositories.uploads.find(path)?.kind !== GROUP_FILE_KIND) continue;
    if (!files.isUsed(path, exceptMessageId)) await ctx.uploads.remove(path);
  }
}

/**
 * After a reveal: once every member who may view the channel (but the sender) has revealed the
 * message, its files are erased when the last one's showing time is over.
 */
export function eraseViewOnceFilesWhenSeen(ctx: ServiceContext, row: GroupMessageRow): void {
  const paths = messageFiles(row);
  if (paths.length === 0) return;
  const viewers = ctx.groupAccess.channelViewers(row.group_id, row.channel_id).filter((id) => id !== row.sender_id);
  const seen = new Set(filesOf(ctx).viewers(row.id));
  if (!viewers.every((id) => seen.has(id))) return;
  setTimeout(() => {
    void removeGroupFiles(ctx, paths, row.id).catch((error: unknown) =>
      console.error('[service] view-once files could not be erased:', error),
    );
  }, ctx.settings.viewOnceFileSeconds * 1000).unref();
}

/** Removes, from time to time, group uploads that no message, post or story came to carry. */
export function sweepUnusedUploads(ctx: ServiceContext): void {
  const ttlMs = ctx.settings.unusedUploadSeconds * 1000;
  const timer = setInterval(
    () => {
      // The service (or a test's) database may be closed under a timer that outlives it.
      if (!ctx.repositories.db.open) {
        clearInterval(timer);
        return;
      }
      const before = new Date(Date.now() - ttlMs).toISOString();
      void (async () => {
        for (const path of filesOf(ctx).unused(GROUP_FILE_KIND, before, SWEEP_BATCH)) await ctx.uploads.remove(path);
      })().catch((error: unknown) => console.error('[service] unused uploads could not be removed:', error));
    },
    Math.min(ttlMs / 2, 10 * 60 * 1000),
  );
  timer.unref();
}
