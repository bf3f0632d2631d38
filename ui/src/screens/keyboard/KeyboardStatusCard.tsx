// The remapper's state, its start and pause, start at launch, the two
// permissions it needs and the first error there is to show.
import { Button } from '../../components/button';
import { cn } from '../../components/cn';
import { ToggleSwitch } from '../../components/toggle-switch';
import { canStartRemap, type KeyboardServiceStatus, keymapErrorText } from './keyboard-status';

const CARD_LABEL = '키보드 상태';
const TITLE_CHECKING = '서비스 확인 중';
const TITLE_RUNNING = '리매핑 중';
const TITLE_BLOCKED = '시작할 수 없음';
const TITLE_PAUSED = '일시정지';
const KEEP_PAUSED = '리매핑 일시정지 유지';
const PAUSE = '일시정지';
const START = '리매핑 시작';
const ON_LAUNCH = '앱 시작 시 리매핑';
const PERMISSIONS = '권한';
const PERMISSIONS_NOTE =
  "키를 바꾸려면 macOS의 '손쉬운 사용'과 '입력 모니터링' 권한이 둘 다 필요합니다. 버튼을 누르면 시스템 설정을 엽니다.";
const ACCESSIBILITY = '손쉬운 사용';
const INPUT_MONITORING = '입력 모니터링';
const GRANTED = ' ✓';
const lineText = (line: number) => `keymap.toml ${line}번째 줄`;
const REMAPPER_SAYS = '리매퍼: ';

const counts = (status: KeyboardServiceStatus) => {
  if (typeof status.mapping_count !== 'number') return null;
  const apps = typeof status.app_rule_count === 'number' ? ` · 앱별 ${status.app_rule_count}개` : '';
  return `규칙 ${status.mapping_count}개${apps}`;
};

function stateOf(status: KeyboardServiceStatus | null): { title: string; dot: string } {
  if (!status) return { title: TITLE_CHECKING, dot: 'bg-muted-foreground/50' };
  if (status.enabled) return { title: TITLE_RUNNING, dot: 'bg-emerald-500' };
  if (status.state === 'blocked' || status.state === 'failed') return { title: TITLE_BLOCKED, dot: 'bg-destructive' };
  return { title: TITLE_PAUSED, dot: 'bg-amber-500' };
}

export interface KeyboardStatusCardProps {
  service: KeyboardServiceStatus | null;
  busy: boolean;
  loaded: boolean;
  error: string;
  connectionError: string;
  sharingActive: boolean;
  run: (operation: string, text?: string | null, expected?: string | null, enabled?: boolean) => Promise<void>;
}

export function KeyboardStatusCard({ service, busy, loaded, error, connectionError, sharingActive, run }: KeyboardStatusCardProps) {
  const { title, dot } = stateOf(service);
  const enabled = service?.enabled === true;
  const line = service ? counts(service) : null;
  const startLabel = sharingActive ? KEEP_PAUSED : enabled ? PAUSE : START;
  const startDisabled = busy || !loaded || (!sharingActive && !enabled && !canStartRemap(service));
  const onLaunch = service?.enable_on_launch;
  const accessibility = service?.permissions?.accessibility === true;
  const inputMonitoring = service?.permissions?.input_monitoring === true;
  const shownError =
    [error, connectionError, service?.blocked_reason, service?.error, service?.config_error].find(
      (text): text is string => typeof text === 'string' && text !== '',
    ) ?? '';
  const shown = keymapErrorText(shownError);

  return (
    <section aria-label={CARD_LABEL} className="divide-y divide-border rounded-lg border border-border bg-card">
      <div className="flex items-center gap-3 p-4">
        <span aria-hidden data-dot="" className={cn('size-2.5 shrink-0 rounded-full', dot)} />
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold">{title}</p>
          {line !== null && <p className="text-xs text-muted-foreground">{line}</p>}
          {/* The remapper's own sentence: how it runs, or why its last action failed. */}
          {typeof service?.message === 'string' && service.message !== '' && (
            <p data-remapper-message="" className="text-xs break-words text-muted-foreground">
              {REMAPPER_SAYS + service.message}
            </p>
          )}
        </div>
        <Button
          variant={enabled ? 'outline' : 'default'}
          disabled={startDisabled}
          onClick={() => void run(sharingActive || enabled ? 'pause' : 'enable')}
        >
          {startLabel}
        </Button>
      </div>
      <div className="flex items-center justify-between gap-3 p-4">
        <h2 className="text-sm font-medium">{ON_LAUNCH}</h2>
        <ToggleSwitch
          label={ON_LAUNCH}
          checked={onLaunch === true}
          disabled={busy || typeof onLaunch !== 'boolean'}
          onChange={() => void run('set-startup', null, null, !onLaunch)}
        />
      </div>
      {!(accessibility && inputMonitoring) && (
        <div className="flex flex-col gap-2 p-4">
          <h2 className="text-sm font-medium">{PERMISSIONS}</h2>
          <p className="text-xs text-muted-foreground">{PERMISSIONS_NOTE}</p>
          <div className="flex flex-wrap gap-2">
            <Button variant="outline" size="sm" disabled={busy} onClick={() => void run('accessibility')}>
              {ACCESSIBILITY}
              {accessibility ? GRANTED : ''}
            </Button>
            <Button variant="outline" size="sm" disabled={busy} onClick={() => void run('input-monitoring')}>
              {INPUT_MONITORING}
              {inputMonitoring ? GRANTED : ''}
            </Button>
          </div>
        </div>
      )}
      {shownError !== '' && (
        <p role="alert" className="p-4 text-sm text-destructive">
          {shown.text}
          {shown.line !== null && <span className="block text-xs">{lineText(shown.line)}</span>}
        </p>
      )}
    </section>
  );
}
