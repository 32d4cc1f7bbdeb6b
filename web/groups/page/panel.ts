/** What the management panel shows and sends. */
import type { PanelTab } from './groupPage';

/** The tabs the user may open: all five with `manageGroup`, else members and maybe invitations. */
export function panelTabs(perms: {
  manageGroup?: boolean;
  createInvites?: boolean;
}): [PanelTab, string][] {
  if (perms.manageGroup)
    return [
      ['settings', '⚙️ Genel'],
      ['channels', '# Kanallar'],
      ['roles', '🛡️ Roller'],
      ['members', '👥 Üyeler'],
      ['invites', '✉️ Davetler'],
    ];
  const tabs: [PanelTab, string][] = [['members', '👥 Üyeler']];
  if (perms.createInvites) tabs.push(['invites', '✉️ Davetler']);
  return tabs;
}

/** Base64 of the image with its MIME type, "image/jpeg" when the data URL names none. */
export function groupImageBody(dataUrl: string): string {
  const match = /^data:([^;,]*)[;,]/.exec(dataUrl);
  const mime = match?.[1] || 'image/jpeg';
  const base64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
  return `data:${mime};base64,${base64}`;
}
