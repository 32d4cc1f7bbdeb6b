/**
 * The files of one send as the service takes them: all encrypted when every file can be, else
 * all plain (after the user agreed). Each keeps a local address for the sender's own view.
 */
import type { AttachmentKind, AttachmentRequest, EncryptedPayload } from '@velmora/contract';
import { readAsBase64 } from '../blobText';
import { messageTypeForMime } from '../e2ee';
import type { EncryptedFileResult, OutgoingFile } from '../e2ee';
import { createLocalUrl } from './localUrls';

export interface OutgoingAttachment {
  request: AttachmentRequest;
  /** The sender's own view shows this instead of the stored file. */
  localUrl: string;
}

export type EncryptFile = (peerId: string, file: OutgoingFile) => Promise<EncryptedFileResult>;

function facts(
  file: File,
): Pick<AttachmentRequest, 'fileName' | 'fileSize' | 'mimeType' | 'messageType'> {
  const mimeType = file.type || 'application/octet-stream';
  return {
    fileName: file.name,
    fileSize: file.size,
    mimeType,
    messageType: messageTypeForMime(mimeType) as AttachmentKind,
  };
}

/** Every file sealed for the peer's and our devices, or null as soon as one cannot be. */
export async function encryptedAttachments(
  encrypt: EncryptFile,
  peerId: string,
  files: File[],
): Promise<OutgoingAttachment[] | null> {
  const entries: OutgoingAttachment[] = [];
  for (const file of files) {
    let result: EncryptedFileResult;
    try {
      result = await encrypt(peerId, file);
    } catch (error) {
      console.error('[E2EE] Desktop file encryption failed:', error);
      return null;
    }
    if (!result.isE2EE || result.encryptedBuffer.length === 0) return null;
    entries.push({
      request: {
        ...facts(file),
        encryptedFileData: await readAsBase64(new Blob([result.encryptedBuffer as BlobPart])),
        isE2EE: true,
        encryptedPayloads: result.encryptedPayloads as EncryptedPayload[],
      },
      localUrl: createLocalUrl(file),
    });
  }
  return entries;
}

export async function plainAttachments(files: File[]): Promise<OutgoingAttachment[]> {
  const entries: OutgoingAttachment[] = [];
  for (const file of files) {
    entries.push({
      request: { ...facts(file), fileData: await readAsBase64(file), isE2EE: false },
      localUrl: createLocalUrl(file),
    });
  }
  return entries;
}
