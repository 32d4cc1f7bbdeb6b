import type { ReactNode } from 'react';

/** One titled card of the settings page. */
export function SettingsSection({
  title,
  description,
  children,
}: {
  title: string;
  description?: string;
  children: ReactNode;
}) {
  return (
    <section
      aria-label={title}
      className="rounded-xl border border-gray-200 bg-white p-5 dark:border-white/10 dark:bg-surface-raised"
    >
      <h2 className="text-lg font-semibold">{title}</h2>
      {description && (
        <p className="mt-1 text-sm text-gray-500 dark:text-gray-400">{description}</p>
      )}
      <div className="mt-4">{children}</div>
    </section>
  );
}

/** A choice button that shows whether it is the stored choice. */
export function ChoiceButton({
  selected,
  onClick,
  children,
}: {
  selected: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={`flex items-center gap-2 rounded-lg border px-4 py-2 text-sm transition-colors ${
        selected
          ? 'border-blue-500 bg-blue-500/10 text-blue-600 dark:text-blue-400'
          : 'border-gray-200 hover:bg-gray-100 dark:border-white/10 dark:hover:bg-white/5'
      }`}
    >
      {children}
    </button>
  );
}
