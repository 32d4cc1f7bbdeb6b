/**
 * Whether an element lies within about a screen of what its scroll container shows. Long lists
 * load pictures only for such elements and drop them (revoking their object URLs and aborting
 * their downloads) once they are far away again. One observer serves every element of a
 * scroll container.
 */
import { useEffect, useState, type RefObject } from 'react';

type Listener = (near: boolean) => void;

interface Watch {
  observer: IntersectionObserver;
  listeners: Map<Element, Listener>;
}

const watches = new Map<Element | null, Watch>();

function scrollContainerOf(element: Element): Element | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

function watchOf(root: Element | null): Watch {
  let watch = watches.get(root);
  if (!watch) {
    const listeners = new Map<Element, Listener>();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) listeners.get(entry.target)?.(entry.isIntersecting);
      },
      // A margin relative to the container: one of its heights above and below.
      { root, rootMargin: '100% 0px 100% 0px' },
    );
    watch = { observer, listeners };
    watches.set(root, watch);
  }
  return watch;
}

export function useNearViewport(ref: RefObject<Element | null>): boolean {
  const supported = typeof IntersectionObserver === 'function';
  const [near, setNear] = useState(!supported);

  useEffect(() => {
    const element = ref.current;
    if (!element || !supported) return undefined;
    const root = scrollContainerOf(element);
    const watch = watchOf(root);
    watch.listeners.set(element, setNear);
    watch.observer.observe(element);
    return () => {
      watch.observer.unobserve(element);
      watch.listeners.delete(element);
      if (watch.listeners.size === 0) {
        watch.observer.disconnect();
        watches.delete(root);
      }
    };
  }, [ref, supported]);

  return near;
}
