// keymap.toml in plain words, above the editor; it follows the draft.
import { useMemo } from 'react';

import { cn } from '../../components/cn';

import { type KeymapRule, parseKeymapSummary } from './keymap-summary';

const CARD_LABEL = '키맵 요약';
const TITLE = '이 키맵이 하는 일';
const NOTE = 'keymap.toml을 말로 옮긴 목록입니다. 아래 편집기에서 고치면 이 목록도 따라 바뀝니다.';
const EMPTY = '불러온 키맵에 규칙이 없습니다.';
const TAP_SEPARATOR = ' 혼자 누르기: ';
const languageSwitchText = (key: string) => ` (시스템에는 ${key.toUpperCase()} 키로 보냄)`;
const COMMON_RULES = (n: number) => `공통 규칙 (${n})`;
const MACOS_RULES = (n: number) => `macOS 전용 규칙 (${n})`;
const unreadableText = (n: number) => `${n}개 줄을 해석하지 못했습니다. 저장하기 전에 TOML 형식을 확인하세요.`;

const REFUSED = '· 리매퍼가 받지 않음';
const refusedText = (n: number, first: string) => `${n}개 규칙은 리매퍼가 받지 않아 저장할 수 없습니다: ${first}`;

const KEY_CAP = 'rounded border border-border bg-muted px-1.5 py-0.5 font-mono text-xs';

function RuleGroup({ title, rules }: { title: string; rules: KeymapRule[] }) {
  if (rules.length === 0) return null;
  return (
    <div className="flex flex-col gap-2">
      <h3 className="text-xs font-semibold text-muted-foreground">{title}</h3>
      <ul aria-label={title} className="flex flex-wrap gap-2">
        {rules.map((rule, i) => (
          <li
            key={i}
            data-refused={rule.refusal !== null ? '' : undefined}
            className={cn(
              'flex flex-wrap items-center gap-1.5 rounded-md border px-2 py-1 text-xs',
              rule.refusal === null ? 'border-border' : 'border-dashed border-destructive',
            )}
          >
            <kbd className={KEY_CAP}>{rule.chordText}</kbd>
            <span aria-hidden>→</span>
            <span>{rule.actionText}</span>
            {rule.refusal !== null && <span className="font-medium text-destructive">{REFUSED}</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}

export function KeymapSummary({ text }: { text: string }) {
  const summary = useMemo(() => parseKeymapSummary(text), [text]);
  const common = summary.rules.filter((r) => r.table === 'keymap');
  const macos = summary.rules.filter((r) => r.table === 'macos');
  const refused = summary.rules.filter((r) => r.refusal !== null);
  const empty = summary.tapLabel === null && summary.rules.length === 0 && summary.unreadable === 0;
  return (
    <section aria-label={CARD_LABEL} className="flex flex-col gap-3 rounded-lg border border-border bg-card p-4">
      <div>
        <h2 className="text-sm font-semibold">{TITLE}</h2>
        <p className="mt-1 text-xs text-muted-foreground">{NOTE}</p>
      </div>
      {empty ? (
        <p className="text-sm text-muted-foreground">{EMPTY}</p>
      ) : (
        <>
          {summary.tapLabel !== null && (
            <p data-caps-tap="" className="text-sm">
              <kbd className={KEY_CAP}>Caps Lock</kbd>
              {TAP_SEPARATOR}
              {summary.tapLabel}
              {summary.languageSwitch !== null && languageSwitchText(summary.languageSwitch)}
            </p>
          )}
          <RuleGroup title={COMMON_RULES(common.length)} rules={common} />
          <RuleGroup title={MACOS_RULES(macos.length)} rules={macos} />
          {refused.length > 0 && (
            <p role="alert" className="text-sm text-destructive">
              {refusedText(refused.length, refused[0].refusal ?? '')}
            </p>
          )}
          {summary.unreadable > 0 && (
            <p role="alert" className="text-sm text-destructive">
              {unreadableText(summary.unreadable)}
            </p>
          )}
        </>
      )}
    </section>
  );
}
