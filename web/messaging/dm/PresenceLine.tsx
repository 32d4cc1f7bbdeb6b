import { useIsOnline } from '../../core/presence';

/** "Çevrimiçi" / "Çevrimdışı" with a dot, from the presence set. */
export function PresenceLine({ userId }: { userId: string }) {
  const online = useIsOnline(userId);
  return (
    <span
      data-testid="presence"
      data-online={online ? 'true' : 'false'}
      className="flex items-center gap-1.5 text-sm text-gray-500 dark:text-gray-400"
    >
      <span
        className={`h-2.5 w-2.5 rounded-full ${online ? 'bg-green-500' : 'bg-gray-400'}`}
        aria-hidden="true"
      />
      {online ? 'Çevrimiçi' : 'Çevrimdışı'}
    </span>
  );
}
