import { ConversationList } from './ConversationList';
import { ConversationPane } from './ConversationPane';
import { useMessagesView } from './useMessagesView';

/**
 * Direct messages: the conversation list beside the open conversation, or, in the chat dock,
 * one column that shows either the list or the conversation.
 */
export function MessagesPage({ dock = false }: { dock?: boolean }) {
  const view = useMessagesView({ dock });
  const openId = view.open?.userId ?? null;
  const list = (
    <ConversationList
      entries={view.entries}
      loading={view.listLoading}
      query={view.query}
      openUserId={openId}
      onQuery={view.setQuery}
      onRefresh={view.reloadList}
      onOpen={view.openConversation}
    />
  );
  if (dock) {
    return (
      <div className="h-full min-h-0" data-testid="messages-page" data-dock="true">
        {openId ? <ConversationPane view={view} dockMode /> : list}
      </div>
    );
  }
  return (
    <div className="flex h-full min-h-0" data-testid="messages-page">
      <aside className="w-80 shrink-0 border-r border-gray-200 dark:border-white/10">{list}</aside>
      <section className="min-w-0 flex-1">
        <ConversationPane view={view} />
      </section>
    </div>
  );
}
