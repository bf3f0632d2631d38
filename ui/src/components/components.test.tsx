import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { Button } from './button';
import { PageHeader } from './page-header';
import { TextInput } from './text-input';
import { ToggleSwitch } from './toggle-switch';

afterEach(cleanup);

describe('page components', () => {
  it("lets the caller's class win over the size's", () => {
    render(
      <Button size="xs" className="h-10">
        x
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'x' });
    expect(button.getAttribute('data-slot')).toBe('button');
    expect(button.className).toContain('h-10');
    expect(button.className).not.toContain('h-6');
  });

  it('passes button props through and gives no clicks when disabled', () => {
    const click = vi.fn();
    render(
      <Button variant="outline" disabled onClick={click} aria-expanded>
        off
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'off' });
    fireEvent.click(button);
    expect(click).not.toHaveBeenCalled();
    expect(button.className).toContain('disabled:opacity-50');
    expect(button.className).toContain('aria-expanded:bg-muted');
  });

  it('renders a controlled text input', () => {
    const change = vi.fn();
    render(<TextInput aria-label="주소" value="a" onChange={(e) => change(e.currentTarget.value)} className="w-40" />);
    const input = screen.getByRole('textbox', { name: '주소' });
    expect(input.getAttribute('data-slot')).toBe('input');
    expect(input.className).toContain('w-40');
    expect(input.className).not.toContain('w-full');
    fireEvent.change(input, { target: { value: 'ab' } });
    expect(change).toHaveBeenCalledWith('ab');
  });

  it('renders the header action row only with actions', () => {
    const { container, rerender } = render(<PageHeader title="설정" description="설명" />);
    expect(container.querySelector('header')?.children).toHaveLength(1);
    rerender(<PageHeader title="설정" actions={<button type="button">하기</button>} />);
    expect(container.querySelector('header')?.children).toHaveLength(2);
    expect(screen.getByRole('heading', { level: 1, name: '설정' })).toBeTruthy();
  });

  it('reports the switch state through aria-checked and ignores clicks while disabled', () => {
    const change = vi.fn();
    const { rerender } = render(<ToggleSwitch id="dock" label="Dock에 표시" checked onChange={change} />);
    const toggle = screen.getByRole('switch', { name: 'Dock에 표시' });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(toggle);
    expect(change).toHaveBeenCalledWith();
    rerender(<ToggleSwitch id="dock" label="Dock에 표시" checked={false} disabled onChange={change} />);
    fireEvent.click(toggle);
    expect(change).toHaveBeenCalledTimes(1);
    expect(toggle.getAttribute('aria-checked')).toBe('false');
  });
});
