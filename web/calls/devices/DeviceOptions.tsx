import { deviceName, type DeviceKind } from './deviceLists';

/** The default entry and the devices of one kind, the chosen one marked. */
export function DeviceOptions({
  devices,
  kind,
  chosen,
  defaultName,
  menu,
  onChoose,
}: {
  devices: MediaDeviceInfo[];
  kind: DeviceKind;
  chosen: string | null;
  defaultName: string;
  /** Items of a menu (the quick pickers) rather than options of a list box (the popover). */
  menu: boolean;
  onChoose: (id: string | null) => void;
}) {
  return [null, ...devices].map((device, index) => {
    const id = device?.deviceId ?? null;
    const selected = chosen === id;
    return (
      <button
        key={id ?? 'default'}
        type="button"
        role={menu ? 'menuitemradio' : 'option'}
        aria-checked={menu ? selected : undefined}
        aria-selected={menu ? undefined : selected}
        className={`block w-full truncate px-3 py-1.5 text-left text-sm hover:bg-gray-100 dark:hover:bg-gray-700 ${
          selected ? 'font-semibold text-blue-600 dark:text-blue-400' : ''
        }`}
        onClick={() => onChoose(id)}
      >
        {device ? deviceName(device, index - 1, kind) : defaultName}
      </button>
    );
  });
}
