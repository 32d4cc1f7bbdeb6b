/**
 * Over the other side's shared screen while this user controls it: pointer, wheel and keys become
 * input messages, positions as fractions of the picture. The system cursor is hidden; an orange
 * dot shows where the pointer is.
 */
import { useRef, useState, type RefObject } from 'react';
import type { RemoteInputMessage } from '../media/session';
import { buttonName, MoveThrottle } from './remoteInput';
import { pointerOnPicture } from './strokes';

export function RemoteInputLayer({
  videoRef,
  send,
}: {
  videoRef: RefObject<HTMLVideoElement | null>;
  send: (message: RemoteInputMessage) => void;
}) {
  const [dot, setDot] = useState<{ left: number; top: number } | null>(null);
  const throttle = useRef(new MoveThrottle());

  const pointOf = (event: React.PointerEvent) => pointerOnPicture(event, videoRef.current);

  return (
    <div
      role="application"
      aria-label="Uzaktan kontrol"
      tabIndex={0}
      data-testid="remote-input-layer"
      className="absolute inset-0 cursor-none outline-none ring-2 ring-orange-500"
      onPointerMove={(event) => {
        const box = event.currentTarget.getBoundingClientRect();
        setDot({ left: event.clientX - box.left, top: event.clientY - box.top });
        if (!throttle.current.take(performance.now())) return;
        send({ type: 'mouse-move', ...pointOf(event) });
      }}
      onPointerDown={(event) => {
        event.preventDefault();
        event.currentTarget.focus();
        send({ type: 'mouse-down', ...pointOf(event), button: buttonName(event.button) });
      }}
      onPointerUp={(event) => {
        event.preventDefault();
        send({ type: 'mouse-up', ...pointOf(event), button: buttonName(event.button) });
      }}
      onWheel={(event) => send({ type: 'scroll', deltaX: event.deltaX, deltaY: event.deltaY })}
      onKeyDown={(event) => {
        event.preventDefault();
        event.stopPropagation();
        send({
          type: 'key-down',
          key: event.key,
          code: event.code,
          ctrlKey: event.ctrlKey,
          shiftKey: event.shiftKey,
          altKey: event.altKey,
          metaKey: event.metaKey,
        });
      }}
      onKeyUp={(event) => {
        event.preventDefault();
        event.stopPropagation();
        send({ type: 'key-up', key: event.key, code: event.code });
      }}
      onContextMenu={(event) => event.preventDefault()}
      onDoubleClick={(event) => event.stopPropagation()}
      onPointerLeave={() => setDot(null)}
    >
      {dot && (
        <span
          aria-hidden="true"
          className="pointer-events-none absolute h-3 w-3 -translate-x-1/2 -translate-y-1/2 rounded-full bg-orange-500 shadow"
          style={{ left: dot.left, top: dot.top }}
        />
      )}
    </div>
  );
}
