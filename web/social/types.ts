/** The friend lists as the store keeps them. */

export interface FriendEntry {
  id: string;
  name: string;
  email: string;
  profileImage?: string;
  lastSeen?: string;
  status?: string;
}

export interface SocialListEntry {
  _id: string;
  name: string;
  email?: string;
  profileImage?: string;
  picture?: string;
}

export interface SocialLists {
  received: SocialListEntry[];
  sent: SocialListEntry[];
  blocked: SocialListEntry[];
}
