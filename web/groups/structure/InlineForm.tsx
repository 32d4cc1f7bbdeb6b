import { useRef, useState, type ReactNode } from 'react';

/** A small inline creation form: Enter submits a non-empty name, Escape cancels. */
export function InlineForm({
  placeholder,
  submitLabel,
  onSubmit,
  onCancel,
  children,
}: {
  placeholder: string;
  submitLabel: string;
  onSubmit: (name: string) => void;
  onCancel: () => void;
  children?: ReactNode;
}) {
  const [name, setName] = useState('');
  const submit = () => {
    if (name.trim()) onSubmit(name.trim());
  };
  return (
    <div className="space-y-1 rounded-lg bg-black/5 p-2 dark:bg-white/5">
      <input
        autoFocus
        maxLength={50}
        value={name}
        placeholder={placeholder}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') submit();
          if (e.key === 'Escape') onCancel();
        }}
        className="w-full rounded bg-white px-2 py-1 text-sm outline-none dark:bg-gray-900"
      />
      {children}
      <div className="flex gap-1">
        <button
          type="button"
          className="rounded bg-blue-600 px-2 py-0.5 text-xs text-white"
          onClick={submit}
        >
          {submitLabel}
        </button>
        <button type="button" className="rounded px-2 py-0.5 text-xs" onClick={onCancel}>
          İptal
        </button>
      </div>
    </div>
  );
}

/** Renames in place: Enter or leaving the field saves a non-empty name, Escape cancels. */
export function RenameField({
  initial,
  onSave,
  onCancel,
}: {
  initial: string;
  onSave: (name: string) => void;
  onCancel: () => void;
}) {
  const [value, setValue] = useState(initial);
  // Escape unmounts the field, and the blur that follows must not save.
  const done = useRef(false);
  const finish = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    if (save && value.trim() && value.trim() !== initial) onSave(value.trim());
    else onCancel();
  };
  return (
    <input
      autoFocus
      aria-label="Yeni ad"
      maxLength={50}
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') finish(true);
        if (e.key === 'Escape') finish(false);
      }}
      onBlur={() => finish(true)}
      className="min-w-0 flex-1 rounded bg-white px-1 text-sm outline-none dark:bg-gray-900"
    />
  );
}

export type NewChannelType = 'text' | 'voice' | 'todo';

const TYPE_LABELS: Record<NewChannelType, string> = {
  text: '# Metin',
  voice: '🔊 Ses',
  todo: '✓ Yapılacak',
};

/** The type buttons of a new channel, in the order the form shows them. */
export function ChannelTypePicker({
  order,
  value,
  onChange,
}: {
  order: readonly NewChannelType[];
  value: NewChannelType;
  onChange: (type: NewChannelType) => void;
}) {
  return (
    <div className="flex gap-1 text-xs">
      {order.map((type) => (
        <button
          key={type}
          type="button"
          aria-pressed={value === type}
          onClick={() => onChange(type)}
          className={`rounded px-1.5 py-0.5 ${value === type ? 'bg-blue-600 text-white' : 'bg-black/5 dark:bg-white/10'}`}
        >
          {TYPE_LABELS[type]}
        </button>
      ))}
    </div>
  );
}
