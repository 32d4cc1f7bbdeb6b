import { describe, expect, it } from 'vitest';
import { resolveRoute, type Route } from './router';

describe('resolveRoute', () => {
  const cases: Array<[string, string, Route]> = [
    ['/', 'http:', { page: 'home' }],
    ['/index.html', 'velmora:', { page: 'home' }],
    ['/home', 'http:', { page: 'home' }],
    ['/home.html', 'http:', { page: 'home' }],
    ['/messages', 'http:', { page: 'messages' }],
    ['/messages.html', 'http:', { page: 'messages' }],
    ['/messages/', 'http:', { page: 'messages' }],
    ['/messages/42', 'http:', { page: 'conversation', friendId: '42' }],
    ['/messages/abc%20def', 'http:', { page: 'conversation', friendId: 'abc def' }],
    ['/messages/%E0%A4%A', 'http:', { page: 'conversation', friendId: '%E0%A4%A' }],
    ['/messages/%5BfriendId%5D.html', 'http:', { page: 'messages' }],
    ['/404', 'http:', { page: 'notFound' }],
    ['/404.html', 'http:', { page: 'notFound' }],
    ['/nowhere', 'http:', { page: 'notFound' }],
    ['/chat', 'http:', { page: 'home' }],
    ['/chat/', 'http:', { page: 'home' }],
    ['/a/chat', 'http:', { page: 'notFound' }],
    ['/a/b/index.html', 'http:', { page: 'notFound' }],
    ['/opt/velmora/web/index.html', 'file:', { page: 'home' }],
    ['/opt/velmora/web/messages/7.html', 'file:', { page: 'conversation', friendId: '7' }],
  ];
  it.each(cases)('%s (%s)', (pathname, protocol, expected) => {
    expect(resolveRoute(pathname, protocol)).toEqual(expected);
  });
});
