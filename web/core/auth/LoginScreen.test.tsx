import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeAdapter, type Reply } from '../testing/fakeHttp';
import { removeShell } from '../testing/fakeShell';

async function setup(reply: Reply) {
  vi.resetModules();
  const { useAppStore } = await import('../store');
  const { api } = await import('../api');
  const { LoginScreen } = await import('./LoginScreen');
  const service = fakeAdapter(() => reply);
  api.defaults.adapter = service.adapter;
  render(<LoginScreen />);
  return { useAppStore, service };
}

async function signUp(name: string, email: string, password: string) {
  fireEvent.click(screen.getByRole('button', { name: 'Sign up' }));
  fireEvent.change(screen.getByPlaceholderText('Your name'), { target: { value: name } });
  fireEvent.change(screen.getByLabelText('Email'), { target: { value: email } });
  fireEvent.change(screen.getByLabelText('Password'), { target: { value: password } });
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Sign Up' }));
  });
}

beforeEach(() => {
  localStorage.clear();
  removeShell();
  document.body.innerHTML = '';
});

describe('LoginScreen form', () => {
  it('sends the fields as typed and signs in with the answer', async () => {
    const { useAppStore, service } = await setup({
      status: 201,
      data: { token: 't', refreshToken: 'r', user: { _id: 'u1', name: 'Ayşe' } },
    });
    await signUp(' Ayşe ', 'a@example.com', ' secret ');
    expect(service.requests[0]).toMatchObject({
      url: 'http://127.0.0.1:5050/api/auth/register',
      body: { name: ' Ayşe ', email: 'a@example.com', password: ' secret ' },
    });
    expect(useAppStore.getState()).toMatchObject({ isAuthenticated: true, refreshToken: 'r' });
  });

  it.each<[string, Reply, string]>([
    [
      'an answer without a token',
      { status: 201, data: { user: { _id: 'u1' } } },
      'Authentication failed',
    ],
    [
      'a refusal with a text',
      { status: 409, data: { error: 'email is already registered' } },
      'email is already registered',
    ],
    ['a refusal without a text', { status: 500, data: {} }, 'Network error. Please try again.'],
  ])('shows %s and keeps the form filled', async (_name, reply, text) => {
    const { useAppStore } = await setup(reply);
    await signUp('Ayşe', 'a@example.com', 'password1');
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect((screen.getByLabelText('Email') as HTMLInputElement).value).toBe('a@example.com');
    expect(screen.getByRole('button', { name: 'Sign Up' })).toHaveProperty('disabled', false);
    expect(useAppStore.getState().isAuthenticated).toBe(false);
  });
});

describe('a refused sign-in while a browser sign-in waits', () => {
  it('shows the error, does not sign out, and the poll still completes the sign-in', async () => {
    const polls: string[] = [];
    let browserDone = false;
    vi.spyOn(window, 'open').mockImplementation(() => null);
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (input) => {
      polls.push(String(input));
      const body = browserDone
        ? { ok: true, token: 't', refreshToken: 'r', user: { _id: 'u1', name: 'Ayşe' } }
        : { ok: false };
      return new Response(JSON.stringify(body), { status: 200 });
    });
    const { useAppStore } = await setup({
      status: 401,
      data: { success: false, error: 'invalid email or password' },
    });
    const logout = vi.spyOn(useAppStore.getState(), 'logout');

    fireEvent.click(screen.getByRole('button', { name: 'Sign in in browser' }));
    await vi.waitFor(() => expect(polls.length).toBeGreaterThan(0));
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@example.com' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'wrong' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    });
    expect((await screen.findByRole('alert')).textContent).toBe('invalid email or password');
    expect(logout).not.toHaveBeenCalled();
    expect(screen.getByText('Waiting for browser sign-in...')).toBeTruthy();

    const before = polls.length;
    browserDone = true;
    await vi.waitFor(() => expect(useAppStore.getState().isAuthenticated).toBe(true), {
      timeout: 4000,
    });
    expect(polls.length).toBeGreaterThan(before);
  });
});
