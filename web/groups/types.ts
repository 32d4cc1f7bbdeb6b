/** Groups as the store keeps them. */

export interface GroupSummary {
  _id: string;
  groupName: string;
  groupDescription?: string;
  groupImage?: string;
  isOpen: boolean;
  memberCount: number;
  creator?: unknown;
}

/** The group channel open in the chat dock, as its page reports it. */
export interface DockGroupChat {
  groupId: string;
  channelId: string;
  channelName: string;
  groupName: string;
  groupImage?: string;
  messages: unknown[];
}
