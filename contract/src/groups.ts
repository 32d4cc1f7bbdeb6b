// Groups as far as they exist so far: the two lists of the signed-in user.

export interface GroupSummaryAnswer {
  _id: string;
  groupName: string;
  groupDescription: string;
  groupImage: string | null;
  isOpen: boolean;
  memberCount: number;
  creator: { _id: string; name: string };
}

/** GET "/api/groups". */
export interface GroupsAnswer {
  success: true;
  myGroups: GroupSummaryAnswer[];
  publicGroups: GroupSummaryAnswer[];
}

/** GET "/api/groups/:id": the members the chat dock reads. */
export interface GroupChannelAnswer {
  _id: string;
  channelName: string;
  channelType: string;
  position: number;
}

export interface GroupDetailAnswer {
  success: true;
  group: GroupSummaryAnswer & { channels: GroupChannelAnswer[] };
}

/** A message of a group text channel, as far as its notification reads it. */
export interface GroupChannelMessageEntry {
  _id: string;
  sender: { _id: string; name: string } | string;
  content: string;
  isExpired?: boolean;
  expiredContentDeletedAt?: string;
  isSingleUse?: boolean;
}

/** "group-channel-message", to every member outside the channel. */
export interface GroupChannelMessagePayload {
  groupId: string;
  message: GroupChannelMessageEntry;
}

export interface GroupServerEvents {
  'group-channel-message': (payload: GroupChannelMessagePayload) => void;
}
