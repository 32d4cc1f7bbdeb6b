import { MemberMenu } from '../page/GroupMemberSidebar';
import { useGroupPage } from '../page/groupPage';

/** "Rolleri Yönet" from a message: the role assignment of its author, at the pointer. */
export function RoleAssignMenuAt({
  x,
  y,
  userId,
  onClose,
}: {
  x: number;
  y: number;
  userId: string;
  onClose: () => void;
}) {
  const page = useGroupPage();
  const member = page.group.members.find((m) => m.memberID._id === userId);
  if (!member) return null;
  return <MemberMenu menu={{ x, y, member, roles: true }} onClose={onClose} onRoles={onClose} />;
}
