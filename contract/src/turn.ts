// ICE servers for peer connections.

export interface IceServerEntry {
  urls: string | string[];
  username?: string;
  credential?: string;
}

/** GET "/api/turn". */
export interface TurnAnswer {
  iceServers: IceServerEntry[];
}
