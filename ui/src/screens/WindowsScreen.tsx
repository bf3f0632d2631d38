import { useMemo } from 'react';

import { Button } from '../components/button';
import { PageHeader } from '../components/page-header';
import { HostEvent, windowManagerControl } from '../host/commands';
import { checkWindowManagerReply, readWindowManagerStatus, type WindowManagerServiceStatus } from '../host/shapes';
import { listen } from '../shell/shell';
import { ConfigFileEditor } from './config/ConfigFileEditor';
import { type ConfigFileServiceOptions, useConfigFileService } from './config/useConfigFileService';

export interface WindowsScreenProps {
  active: boolean;
  onStatus: (message: string) => void;
}

export const WINDOWS_TEXT = {
  unavailable: '창 관리 서비스를 확인하지 못했습니다.',
  failure: '창 관리 동작을 완료하지 못했습니다.',
  savedAndApplied: '창 관리 설정을 저장하고 적용했습니다.',
  saved: '창 관리 설정을 저장했습니다.',
} as const;

export function canStartWindowManager(status: WindowManagerServiceStatus | null): boolean {
  if (!status) return false;
  return (
    status.permissions?.accessibility === true &&
    status.config_valid === true &&
    (status.state === 'paused' || status.state === 'running') &&
    status.unsupported !== true
  );
}

export function windowManagerStateText(status: WindowManagerServiceStatus | null): string {
  if (!status) return '서비스 확인 중';
  if (status.enabled) return '창 관리 중';
  if (status.state === 'blocked' || status.state === 'failed') return '시작할 수 없음';
  return '일시정지';
}

const windowsOptions: ConfigFileServiceOptions<WindowManagerServiceStatus> = {
  control: async (operation, text, expected) =>
    checkWindowManagerReply(await windowManagerControl({ operation, text, expected })),
  unavailableMessage: WINDOWS_TEXT.unavailable,
  failureMessage: WINDOWS_TEXT.failure,
  successMessage: (operation, reply) => {
    if (operation !== 'save') return null;
    return reply.response.status?.enabled === true ? WINDOWS_TEXT.savedAndApplied : WINDOWS_TEXT.saved;
  },
  // Pushed by the window manager's supervisor; a payload of another shape is ignored.
  pushEvent: (handler) =>
    listen<unknown>(HostEvent.windowManagerStatus, (event) => {
      const status = readWindowManagerStatus(event.payload);
      if (status) handler(status);
    }),
};

export function WindowsScreen({ active, onStatus }: WindowsScreenProps) {
  const config = useConfigFileService(active, onStatus, windowsOptions);
  const { service, busy, editor } = config;
  const enabled = service?.enabled === true;
  const alert = useMemo(
    () =>
      [config.error, config.connectionError, service?.blocked_reason, service?.error, service?.config_error].find(
        (text) => typeof text === 'string' && text !== '',
      ),
    [config.error, config.connectionError, service],
  );

  return (
    <main aria-label="창 관리">
      <PageHeader
        title="창 관리"
        description="창을 자동으로 배치하고 단축키로 옮기는 창 관리자를 켜고, 배치 규칙과 단축키를 설정합니다."
      />
      <section className="mb-4 rounded-lg border border-border bg-card p-4">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <p className="text-sm font-medium text-foreground">{windowManagerStateText(service)}</p>
          <Button
            variant={enabled ? 'outline' : 'default'}
            disabled={busy || !editor.loaded || (!enabled && !canStartWindowManager(service))}
            onClick={() => void config.run(enabled ? 'pause' : 'enable')}
          >
            {enabled ? '일시정지' : '창 관리 시작'}
          </Button>
        </div>
        {service?.permissions?.accessibility !== true && (
          <div className="mt-4 flex flex-wrap items-center justify-between gap-3 border-t border-border pt-4">
            <div>
              <h2 className="text-sm font-medium text-foreground">권한</h2>
              <p className="text-sm text-muted-foreground">다른 앱의 창을 움직이려면 macOS '손쉬운 사용' 권한이 필요합니다.</p>
            </div>
            <Button variant="outline" disabled={busy} onClick={() => void config.run('accessibility')}>
              손쉬운 사용
            </Button>
          </div>
        )}
        {alert && (
          <p role="alert" className="mt-4 rounded-md bg-destructive/10 p-2 text-sm text-destructive">
            {alert}
          </p>
        )}
      </section>
      <ConfigFileEditor
        filename="config.toml"
        label="창 관리 설정 편집"
        description="창 배치·간격·단축키 설정 원본입니다. 저장하면 검사 뒤 바로 적용됩니다."
        editor={editor}
        busy={busy}
        dirty={config.dirty}
        setDraft={config.setDraft}
        save={config.save}
        reload={config.reload}
        copyPath={config.copyPath}
      />
    </main>
  );
}
